// The render helper with deterministic misbehaviour for tests: a request
// for a file whose name holds ".hang." never returns, one with ".crash."
// crashes; every other request is rendered for real.
#include "Platform/ForkServer.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

int main() {
    vitrine::render::prepare();
    std::_Exit(platform::forkserver::serve([](std::span<const std::uint8_t> bytes, platform::forkserver::Reply& reply) {
        const auto request = vitrine::render::decodeRequest(bytes);
        if (request && request->path.find(".hang.") != std::string::npos)
            for (;;) ::pause();
        if (request && request->path.find(".crash.") != std::string::npos) std::raise(SIGSEGV);
        vitrine::render::answer(bytes, reply);
    }, vitrine::render::warm));
}
