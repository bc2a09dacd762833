// The render helper with deterministic misbehaviour for tests: a request
// for a file whose name holds ".hang." never returns, one with ".crash."
// crashes, one with ".garbage." answers bytes of no form, one with ".flood."
// answers more than any fact takes; one for "probe:<attack>" runs that attack
// of Attacks.h on one of libvips' worker threads (those the child started
// while it readied itself, as a decoder would find them) and answers in
// words; every other request is rendered for real.
#include "Platform/ForkServer.h"
#include "VitrineCore/Thumbnails/Rendering.h"
#include "tests/helpers/Attacks.h"

#include <unistd.h>
#include <vips/vips.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Probe {
    std::string attack;
    std::string answer = "no worker";
    bool handedOut = false;
};

// The attack as one unit of work of libvips' own thread pool, one worker
// wide, which takes a thread already idle in its set when there is one.
std::string onAWorker(const std::string& attack) {
    Probe probe{attack};
    VipsImage* image = vips_image_new_from_memory_copy("\0", 1, 1, 1, 1, VIPS_FORMAT_UCHAR);
    if (image == nullptr) return probe.answer;
    vips_image_set_int(image, VIPS_META_CONCURRENCY, 1);
    const auto allocate = [](VipsThreadState*, void* a, gboolean* stop) {
        auto* p = static_cast<Probe*>(a);
        *stop = p->handedOut;
        p->handedOut = true;
        return 0;
    };
    const auto work = [](VipsThreadState*, void* a) {
        auto* p = static_cast<Probe*>(a);
        p->answer = attacks::attempt(p->attack);
        return 0;
    };
    vips_threadpool_run(image, vips_thread_state_new, allocate, work, nullptr, &probe);
    g_object_unref(image);
    return probe.answer;
}

} // namespace

int main() {
    vitrine::render::prepare();
    std::_Exit(platform::forkserver::serve([](std::span<const std::uint8_t> bytes, platform::forkserver::Reply& reply) {
        const auto request = vitrine::render::decodeRequest(bytes);
        if (request && request->path.starts_with("probe:")) {
            const std::string answer = onAWorker(request->path.substr(6));
            reply.write({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
            return;
        }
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
