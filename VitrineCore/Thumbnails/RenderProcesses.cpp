#include "VitrineCore/Thumbnails/RenderProcesses.h"

#include "Platform/Paths.h"
#include "Platform/Resources.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace vitrine {
namespace {

platform::ProcessOptions helperOptions(const std::string& program) {
    platform::ProcessOptions o;
    o.argv = {program.empty() ? platform::helperProgram(RenderProcesses::helperName) : program};
    // Else looked up on our PATH (the helper's own is the system's).
    if (o.argv.front().empty())
        o.argv.front() = platform::findProgram(RenderProcesses::helperName, platform::searchPath())
                             .value_or(RenderProcesses::helperName);
    // The thumbnailers' cleared environment, with the user's home and
    // folders (fonts and their caches are found there), the language, and
    // the sanitizers' options of a test build. Libraries that would start
    // threads of their own at load time keep to one.
    o.clearEnvironment = true;
    o.environment = platform::clearedEnvironment(
        platform::paths::home(), {"LANG", "LC_ALL", "LC_CTYPE", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"});
    o.environment.insert(o.environment.end(), {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"});
    // For the helper's own messages and those of its children, which it
    // passes on named and bounded; no child writes there itself.
    o.keepStandardError = true;
    return o;
}

} // namespace

std::uint64_t RenderProcesses::memoryFor(const render::Request& request) { return render::memoryFor(request); }

std::size_t RenderProcesses::replyLimitFor(const render::Request& request) {
    if (!render::answersPicture(request.kind) && request.kind != render::Kind::pdfPageCounted) return factsReplyLimit;
    const std::uint64_t side = static_cast<std::uint64_t>(std::clamp(request.size, 4096, 16384));
    return static_cast<std::size_t>(4 * side * side + 4096);
}

RenderProcesses::RenderProcesses() : RenderProcesses(Options{}) {}

RenderProcesses::RenderProcesses(Options options) {
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int helpers = options.helpers > 0 ? options.helpers : std::clamp(processors / 3, 1, 4);
    for (int i = 0; i < helpers; ++i)
        clients_.push_back(std::make_unique<platform::forkserver::Client>(helperOptions(options.program)));
}

std::optional<platform::Image> RenderProcesses::render(const render::Request& request,
                                                       std::chrono::milliseconds timeout, std::stop_token stop) {
    return attempt(request, timeout, std::move(stop)).picture;
}

render::Rendered RenderProcesses::attempt(const render::Request& request, std::chrono::milliseconds timeout,
                                          std::stop_token stop) {
    using platform::forkserver::Outcome;
    if (!render::answersPicture(request.kind) || request.path.empty()) return {};
    auto result = call(request, timeout, std::move(stop));
    switch (result.outcome) {
    case Outcome::answered:
        if (result.reply.empty()) return {}; // the file gave no picture
        if (auto picture = render::received(std::move(result.reply))) return picture;
        return render::Failure::crashed; // an answer no renderer of ours writes
    case Outcome::timedOut: return render::Failure::timedOut;
    case Outcome::cancelled: return render::Failure::cancelled;
    case Outcome::failed: return render::Failure::crashed;
    case Outcome::unavailable: return {};
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> RenderProcesses::answer(const render::Request& request,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::stop_token stop) {
    if (request.path.empty()) return std::nullopt;
    auto result = call(request, timeout, std::move(stop));
    if (result.outcome != platform::forkserver::Outcome::answered || result.reply.empty()) return std::nullopt;
    return std::move(result.reply);
}

platform::forkserver::Result RenderProcesses::call(const render::Request& request, std::chrono::milliseconds timeout,
                                                   std::stop_token stop) {
    platform::forkserver::Call call;
    call.request = render::encode(request);
    // Landlock holds the file itself, so a link named like a picture gives
    // only what it points at, and only that.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(request.path, ec);
    call.readable = {ec ? request.path : absolute.string()};
    call.memory = memoryFor(request);
    call.timeout = timeout;
    call.replyLimit = replyLimitFor(request);
    // All helpers get ready side by side, not each on its first request.
    std::call_once(started_, [this] {
        for (auto& c : clients_) c->start();
    });
    auto& client = *clients_[next_++ % clients_.size()];
    return client.call(call, std::move(stop));
}

} // namespace vitrine
