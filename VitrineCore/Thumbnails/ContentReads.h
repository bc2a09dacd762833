// What the program reads of its users' files' content, every read in a render
// process (RenderProcesses): a PDF's page count and first media box, a media
// file's duration and track size, the video probe the player waits for, a
// picture's properties, and the pictures and PDF pages the viewers show.
// Each answer comes back in a small wire form of its own, decoded
// defensively: a malformed answer is a failure like any other.
#pragma once

#include "Platform/ImageIO.h"
#include "Platform/Pdf.h"
#include "Platform/Video.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vitrine {

class RenderProcesses;

class ContentReads {
public:
    // Header reads give up sooner than renders: a details read never holds a worker long.
    static constexpr std::chrono::seconds factsTimeout{10};
    static constexpr std::chrono::seconds probeTimeout{15};
    static constexpr std::chrono::seconds pictureTimeout{25};

    // One version of one file: a reader that opens the file again can tell
    // it still has the content that was read (a rename, a copy over it or a
    // write changes one of these).
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        static Stamp of(const struct stat& status);
        bool operator==(const Stamp&) const = default;
    };

    // A video the probe accepted: its upright size and length, and the
    // version of the file it read, which is the only one a player may get.
    struct Video {
        platform::VideoInfo info;
        Stamp file;
        bool operator==(const Video&) const = default;
    };

    // A PDF page drawn for the preview window, and the document's page count.
    struct Page {
        platform::Image picture;
        int pages = 0;
    };

    explicit ContentReads(RenderProcesses& processes);

    // Each is nothing when the file gives no answer, the helper fails or
    // is killed at the kind's time-out, or `stop` is requested. They block:
    // off the main thread.
    std::optional<platform::PdfFacts> pdfFacts(const std::string& path, std::stop_token stop = {}) const;
    std::optional<platform::MediaInfo> mediaInfo(const std::string& path, std::stop_token stop = {}) const;
    std::optional<Video> video(const std::string& path, std::stop_token stop = {}) const;
    // Pixel size, colour model, profile and image count; for Photoshop files
    // from their header, for camera RAW the size LibRaw develops.
    std::optional<platform::ImageProperties> imageProperties(const std::string& path,
                                                             std::stop_token stop = {}) const;
    // The file as a picture whose long side is at most `longSide`.
    std::optional<platform::Image> picture(const std::string& path, int longSide, std::stop_token stop = {}) const;
    // Page `index` (from 0), its longer side `longSide`, rotation applied.
    std::optional<Page> pdfPage(const std::string& path, int index, int longSide, std::stop_token stop = {}) const;
    // Page `number` (from 1) on white, sides truncated, as the details column browses.
    std::optional<platform::Image> pdfPageNumber(const std::string& path, int number, int longSide,
                                                 std::stop_token stop = {}) const;

private:
    std::optional<std::vector<std::uint8_t>> ask(render::Kind kind, const std::string& path,
                                                 std::chrono::milliseconds timeout, std::stop_token stop,
                                                 int size = 512, int page = 1) const;
    RenderProcesses& processes_;
};

// The answers' wire forms. The helper writes them; the program reads them,
// refusing anything out of its bounds, of another kind, or with bytes left over.
namespace contentwire {

// The longest side a picture or page is asked at.
inline constexpr int maxLongSide = 16384;

std::vector<std::uint8_t> encode(const platform::PdfFacts& facts);
std::vector<std::uint8_t> encode(const platform::MediaInfo& info);
std::vector<std::uint8_t> encode(const ContentReads::Video& video);
std::vector<std::uint8_t> encode(const platform::ImageProperties& properties);

std::optional<platform::PdfFacts> pdfFacts(std::span<const std::uint8_t> bytes);
std::optional<platform::MediaInfo> mediaInfo(std::span<const std::uint8_t> bytes);
std::optional<ContentReads::Video> video(std::span<const std::uint8_t> bytes);
std::optional<platform::ImageProperties> imageProperties(std::span<const std::uint8_t> bytes);
std::optional<ContentReads::Page> page(std::vector<std::uint8_t> bytes);

} // namespace contentwire

namespace render {
// The helper's side of the requests that answer no picture alone, run in the
// confined child: a fact's bytes (nothing when the file gives none), and the
// whole answer of any such request.
std::optional<std::vector<std::uint8_t>> readFacts(const Request& request);
void answerFacts(const Request& request, platform::forkserver::Reply& reply);
} // namespace render

} // namespace vitrine
