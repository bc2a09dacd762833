// Turns one indexed file into a picture: the route table that picks a
// renderer from the file's kind, extension and online-only state, the chain
// of renderers behind each route, and the cut-out render of blank-white PDF
// pages. The renderers themselves are services it is given (by default the
// render processes). Renderers never throw: every failure is no picture.
// One request has one deadline, shared by every renderer its chain tries;
// a renderer of ours that runs out of it or crashes ends the chain.
#pragma once

#include "Platform/Image.h"
#include "VitrineCore/Embedded.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vitrine {

class RenderProcesses;

class ThumbnailMaker {
public:
    using Image = platform::Image;

    static constexpr double px = 512;        // long side of a thumbnail
    static constexpr double fullCap = 16384; // the largest long side asked of full()
    static constexpr double fullFallback = 3000;
    static constexpr std::chrono::seconds quickLookTimeout{25};
    static constexpr std::chrono::seconds videoTimeout{15};
    // Every other renderer of file content gets the system service's time.
    static constexpr std::chrono::seconds renderTimeout = quickLookTimeout;

    enum class Route : int { imageIO = 0, quickLook = 1, video = 2, cloud = 3, cloudEmbedded = 4, embedded = 5 };

    struct routes {
        static constexpr std::array<Route, 6> allCases{Route::imageIO, Route::quickLook,     Route::video,
                                                       Route::cloud,   Route::cloudEmbedded, Route::embedded};
        static constexpr int rawValue(Route r) { return static_cast<int>(r); }
        static std::optional<Route> fromRaw(int raw);
    };

    // One request to the system thumbnail service; the scheduler keeps it to
    // cancel a render that is no longer wanted.
    class Request {
    public:
        void cancel() { stop_.request_stop(); }
        bool cancelled() const { return stop_.stop_requested(); }
        std::stop_token token() const { return stop_.get_token(); }

    private:
        std::stop_source stop_;
    };
    using OnRequest = std::function<void(const std::shared_ptr<Request>&)>;

    // A thumbnail the desktop's shared cache keeps for a file, and the longest
    // side of the thumbnails in the folder it came from.
    struct StoredThumbnail {
        Image picture;
        int size = 0;
    };

    // What the maker calls outside itself. Each renderer blocks for at most
    // `timeout`, gives up when `cancel` is requested, and gives nothing when
    // it has no answer; an absent function gives nothing.
    struct Services {
        // The time one request (make, full, or one renderer asked alone) may
        // take, all its renderers together.
        std::chrono::milliseconds requestTime = renderTimeout;
        // Whether a file's content is not on this machine.
        std::function<bool(const std::string& path)> isOnlineOnly;
        // The desktop's shared thumbnail cache: its best entry still valid for
        // the file, at most `size`. It reads no byte of the file.
        std::function<std::optional<StoredThumbnail>(const std::string& path, int size)> storedThumbnail;
        // The system thumbnail service: a picture whose long side is at most `size`.
        std::function<std::optional<Image>(const std::string& path, int size, std::chrono::milliseconds timeout,
                                           std::stop_token cancel)>
            quickLook;
        // Every renderer of file content (pictures, SVG, PDF pages, video
        // frames, our EPS renderer, Ghostscript, stored previews), saying why
        // it gave no picture.
        std::function<render::Rendered(const render::Request& request, std::chrono::milliseconds timeout,
                                       std::stop_token cancel)>
            render;
        // Illustrator EPS: the document's bounding box, the aspect test
        // against it, and the exports kept beside the file.
        std::function<std::optional<Embedded::Box>(const std::string& path)> epsBoundingBox;
        std::function<bool(const Image& picture, const std::optional<Embedded::Box>& box, double tolerance)> epsFits;
        std::function<std::vector<std::string>(const std::string& path)> epsSiblings;
    };

    // This system's: CloudFile::isDataless, the shared thumbnail cache, the
    // freedesktop thumbnailers, and every renderer in `renders`, which the
    // services keep alive. The thumbnailers are made on first use and shared
    // by every copy of the services.
    static Services systemServices(std::shared_ptr<RenderProcesses> renders);
    // The same with the renderers run in this process: only for benchmarks
    // that compare the two and tests that count this process's reads, never
    // for the program.
    static Services inProcessServices();
    // The system's services with every renderer behind `render`.
    static Services servicesRenderingWith(decltype(Services::render) render);

    explicit ThumbnailMaker(Services services);

    static Route route(const Item& item);

    // The thumbnail (long side 512): made() followed by the cut-out step.
    std::optional<Image> make(const Item& item, const OnRequest& onRequest = {}) const;

    // A large preview for the viewers.
    std::optional<Image> full(const Item& item, double cap = fullCap, double fallback = fullFallback) const;

    // The system thumbnail service with its time-out; the request is handed to
    // `onRequest` before the wait starts. The shared thumbnail cache is asked
    // first, and it is all an online-only file gets: nothing else reads it.
    // PDF pages and EPS files are drawn by renderers of ours first.
    std::optional<Image> quickLook(const std::string& path, double size, const OnRequest& onRequest = {}) const;

    // The renderers behind the routes.
    std::optional<Image> imageIO(const std::string& path, double size) const;
    std::optional<Image> svg(const std::string& path, double size) const;
    std::optional<Image> eps(const std::string& path) const;
    std::optional<Image> video(const std::string& path) const;
    std::optional<Image> made(const Item& item, const OnRequest& onRequest = {}) const;
    std::optional<Image> cutout(const Item& item, const Image& instead, double size) const;
    static bool hasInk(const Image& picture);

    // The embedded preview of a design file, decoded to at most 512.
    std::optional<Image> embedded(const std::string& path) const;

    // What stands in for the system's EPS thumbnailer: the preview of a DOS
    // EPS header, else Ghostscript's drawing of the PostScript.
    std::optional<Image> postScript(const std::string& path, double size) const;

    // Whether nothing was drawn: a picture fully transparent, and, from a
    // renderer that paints a background of its own (a 3D model's
    // thumbnailer, Ghostscript's white paper), one colour all over.
    static bool isTransparent(const Image& picture);
    static bool isFlat(const Image& picture);

    bool isOnlineOnly(const std::string& path) const;
    const Services& services() const { return services_; }

private:
    class Attempt;
    Attempt attempt() const;
    std::optional<Image> renderOne(const render::Request& request, Attempt& attempt,
                                   std::chrono::milliseconds cap = std::chrono::milliseconds::max()) const;
    std::optional<Image> quickLook(const std::string& path, double size, const OnRequest& onRequest,
                                   Attempt& attempt) const;
    std::optional<Image> thumbnailed(const Item& item, double size, Attempt& attempt) const;
    std::optional<Image> imageIO(const std::string& path, double size, Attempt& attempt) const;
    std::optional<Image> svg(const std::string& path, double size, Attempt& attempt) const;
    std::optional<Image> eps(const std::string& path, Attempt& attempt) const;
    std::optional<Image> postScript(const std::string& path, double size, Attempt& attempt) const;
    std::optional<Image> embedded(const std::string& path, Attempt& attempt) const;
    std::optional<Image> made(const Item& item, const OnRequest& onRequest, Attempt& attempt) const;
    std::optional<Image> cutout(const Item& item, const Image& instead, double size, Attempt& attempt) const;
    Services services_;
};

} // namespace vitrine

namespace vitrine {
// The picture in the layout the screen draws without conversion (packed rows
// of premultiplied sRGB); the picture unchanged when it cannot be redrawn.
platform::Image displayReady(const platform::Image& picture);
} // namespace vitrine
