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

std::uint64_t RenderProcesses::memoryFor(const render::Request& request) {
    // A header read holds no picture; the page drawn with its count does.
    if (!render::answersPicture(request.kind) && request.kind != render::Kind::pdfPageCounted) return baseMemory;
    // A picture of the size asked, held a few times over while it is decoded,
    // converted and sent; the stored previews of Blender files reach 4096.
    const std::uint64_t side = static_cast<std::uint64_t>(std::clamp(request.size, 4096, 16384));
    return baseMemory + 12 * side * side;
}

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
    if (!render::answersPicture(request.kind)) return std::nullopt;
    auto reply = answer(request, timeout, std::move(stop));
    if (!reply) return std::nullopt;
    return render::received(std::move(*reply));
}

std::optional<std::vector<std::uint8_t>> RenderProcesses::answer(const render::Request& request,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::stop_token stop) {
    if (request.path.empty()) return std::nullopt;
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
    auto result = client.call(call, std::move(stop));
    if (result.outcome != platform::forkserver::Outcome::answered || result.reply.empty()) return std::nullopt;
    return std::move(result.reply);
}

} // namespace vitrine
