// The render helper with deterministic misbehaviour for tests: a request
// for a file whose name holds ".hang." never returns, one with ".crash."
// crashes, one with ".garbage." answers bytes of no form, one with ".flood."
// answers more than any fact takes; every other request is rendered for real.
#include "Platform/ForkServer.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <vector>

int main() {
    vitrine::render::prepare();
    std::_Exit(platform::forkserver::serve([](std::span<const std::uint8_t> bytes, platform::forkserver::Reply& reply) {
        const auto request = vitrine::render::decodeRequest(bytes);
        if (request && request->path.find(".hang.") != std::string::npos)
            for (;;) ::pause();
        if (request && request->path.find(".crash.") != std::string::npos) std::raise(SIGSEGV);
        if (request && request->path.find(".garbage.") != std::string::npos) {
            const std::vector<std::uint8_t> junk(40, 0xA5);
            reply.write(junk);
            return;
        }
        if (request && request->path.find(".flood.") != std::string::npos) {
            const std::vector<std::uint8_t> chunk(64 * 1024, 0x11);
            for (int i = 0; i < 64 && reply.write(chunk); ++i) {
            }
            return;
        }
        vitrine::render::answer(bytes, reply);
    }, vitrine::render::warm));
}
