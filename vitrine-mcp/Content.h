// The connector's holder of the picture-content index: loaded on the first
// search that needs it, reloaded when its files changed and 30 seconds have
// passed, and the picture side of the search built on it.
#pragma once

#include "Platform/Dispatch.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "vitrine-mcp/Search.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vitrine {
class ClipModels;
}

namespace vitrine::mcp {

class Content {
public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds reloadInterval{30};

    // `dir` is the thumbnail folder that holds the two index files.
    explicit Content(std::string dir, const platform::Clock& clock = platform::systemClock(),
                     ContentIndex::Setup setup = {});
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    // The loaded index, none while both files are missing or empty.
    ContentIndex* current();
    // Byte sizes of "content-clip.bin" and "content-text.bin"; 0 when unreadable.
    std::array<std::int64_t, 2> sizes() const;

    std::unique_ptr<ContentIndex> index;
    std::vector<std::int64_t> stamp;
    Time loadedAt = Time::min();
    const std::string dir;

private:
    const platform::Clock& clock_;
    ContentIndex::Setup setup_;
};

// The search's picture stage on the holder and the look models.
class ContentPictures final : public PictureSource {
public:
    // `models` gives the look models, or none when they do not load.
    ContentPictures(Content& content, std::function<ClipModels*()> models);

    bool ready() override;
    Words words() override;
    bool modelsFound() override;
    std::vector<Scored> look(std::string_view text, int limit, const Allowed& allowed) override;

private:
    Content& content_;
    std::function<ClipModels*()> models_;
    ContentIndex* index_ = nullptr;
};

} // namespace vitrine::mcp
