// The render processes: every render request runs in a child of the render
// helper (vitrine-render), held to reading its one file and the system's data
// folders, to a memory limit and to its time-out, so a renderer that
// crashes, hangs or runs away on a hostile file costs only that file's
// picture.
#pragma once

#include "Platform/ForkServer.h"
#include "Platform/Image.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <chrono>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vitrine {

class RenderProcesses {
public:
    static constexpr const char* helperName = "vitrine-render";
    // Address space a render may add to the helper's: enough for the largest
    // legitimate decode at the size asked, far less than a decompression bomb needs.
    static constexpr std::uint64_t baseMemory = 1ull << 30;
    static std::uint64_t memoryFor(const render::Request& request);
    // The longest answer taken: a picture of the size asked, or a fact's few bytes.
    static std::size_t replyLimitFor(const render::Request& request);
    static constexpr std::size_t factsReplyLimit = 64 * 1024;

    struct Options {
        std::string program; // the helper; beside the executable when empty
        // Helpers forking side by side (a fork takes milliseconds in a large
        // process); by the number of processors when 0.
        int helpers = 0;
    };
    // The helpers start on the first render.
    RenderProcesses();
    explicit RenderProcesses(Options options);
    RenderProcesses(const RenderProcesses&) = delete;
    RenderProcesses& operator=(const RenderProcesses&) = delete;

    // The picture, or nothing on any failure, at the time-out or on `stop`.
    std::optional<platform::Image> render(const render::Request& request, std::chrono::milliseconds timeout,
                                          std::stop_token stop = {});
    // The answer's bytes as they came, for a request whose answer has a form
    // of its own; nothing on any failure, at the time-out or on `stop`.
    std::optional<std::vector<std::uint8_t>> answer(const render::Request& request, std::chrono::milliseconds timeout,
                                                    std::stop_token stop = {});

    // The first helper's pid, -1 when it does not run (for tests).
    int helperPid() const { return clients_.front()->helperPid(); }

private:
    std::vector<std::unique_ptr<platform::forkserver::Client>> clients_;
    std::atomic<std::size_t> next_{0};
    std::once_flag started_;
};

} // namespace vitrine
