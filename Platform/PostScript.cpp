#include "Platform/PostScript.h"

extern "C" {
#include <ghostscript/gdevdsp.h>
#include <ghostscript/ierrors.h>
#include <ghostscript/iapi.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int maxSide = 16384;

// Blue first, one unused byte last: the byte order of our BGRA pictures.
constexpr unsigned displayFormat = unsigned{DISPLAY_COLORS_RGB} | unsigned{DISPLAY_UNUSED_LAST} |
                                   unsigned{DISPLAY_DEPTH_8} | unsigned{DISPLAY_LITTLEENDIAN} |
                                   unsigned{DISPLAY_TOPFIRST} | unsigned{DISPLAY_ROW_ALIGN_DEFAULT};

// What the display device hands over, kept until the page is copied.
struct Page {
    int width = 0;
    int height = 0;
    int raster = 0;
    const unsigned char* pixels = nullptr;
    std::optional<Image> shown;   // the first page shown
    std::optional<Image> unshown; // what the device held when it last closed

    std::optional<Image> copy() const {
        if (pixels == nullptr || width < 1 || height < 1 || raster < width * 4) return std::nullopt;
        Image out = Image::blank(width, height, false);
        for (int y = 0; y < height; ++y) {
            const unsigned char* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(raster);
            std::uint8_t* dst = out.row(y);
            for (int x = 0; x < width; ++x, src += 4, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
        }
        return out;
    }
};

Page& pageOf(void* handle) { return *static_cast<Page*>(handle); }

int ignored(void*, void*) { return 0; }
int presize(void*, void*, int, int, int, unsigned int format) { return format == displayFormat ? 0 : -1; }
int sized(void* handle, void*, int width, int height, int raster, unsigned int, unsigned char* pixels) {
    Page& page = pageOf(handle);
    page.width = width;
    page.height = height;
    page.raster = raster;
    page.pixels = pixels;
    return 0;
}
int shown(void* handle, void*, int, int) {
    Page& page = pageOf(handle);
    if (!page.shown) page.shown = page.copy(); // the first page only
    return 0;
}
// The buffer is still there while the device is about to close: an EPS that
// never calls showpage has drawn into it all the same. (The device is also
// opened and closed once while the interpreter starts: the last close counts.)
int closing(void* handle, void*) {
    Page& page = pageOf(handle);
    page.unshown = page.copy();
    page.pixels = nullptr;
    return 0;
}
int resized(void* handle, void*) {
    pageOf(handle).pixels = nullptr;
    return 0;
}

display_callback callbacks() {
    display_callback c{};
    c.size = sizeof c;
    c.version_major = DISPLAY_VERSION_MAJOR;
    c.version_minor = DISPLAY_VERSION_MINOR;
    c.display_open = ignored;
    c.display_preclose = closing;
    c.display_close = ignored;
    c.display_presize = presize;
    c.display_size = sized;
    c.display_sync = ignored;
    c.display_page = shown;
    c.display_memfree = [](void* handle, void*, void*) { return resized(handle, nullptr); };
    return c;
}

int callout(void*, void* handle, const char* device, int id, int size, void* data) {
    if (device == nullptr || std::strcmp(device, "display") != 0 || id != DISPLAY_CALLOUT_GET_CALLBACK ||
        size < static_cast<int>(sizeof(gs_display_get_callback_t)))
        return -1;
    static display_callback shared = callbacks();
    auto* answer = static_cast<gs_display_get_callback_t*>(data);
    answer->callback = &shared;
    answer->caller_handle = handle;
    return 0;
}

// Messages of the interpreter: the file's own text, and no business of a log.
int quiet(void*, const char*, int len) { return len; }
int noInput(void*, char*, int) { return 0; }

} // namespace

std::optional<Image> renderPostScript(const std::string& path, const PostScriptOptions& options) {
    if (path.empty() || path.front() != '/' || options.width < 1 || options.height < 1 || options.width > maxSide ||
        options.height > maxSide)
        return std::nullopt;
    const std::uint64_t bitmap =
        static_cast<std::uint64_t>(options.width) * static_cast<std::uint64_t>(options.height) * 4;
    if (options.memoryCap > 0 && 2 * bitmap > options.memoryCap) return std::nullopt;

    void* instance = nullptr;
    Page page;
    if (gsapi_new_instance(&instance, &page) < 0 || instance == nullptr) return std::nullopt;
    gsapi_set_stdio_with_handle(instance, noInput, quiet, quiet, &page);
    gsapi_register_callout(instance, callout, &page);
    gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8);
    const std::vector<std::string> args{
        "gs",
        // SAFER: no file operator reaches beyond the input, no device or
        // parameter changes that would.
        "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dQUIET", "-dNOINTERPOLATE",
        "-sDEVICE=display", "-dDisplayFormat=" + std::to_string(displayFormat),
        // The page in memory whole, never banded through temporary files.
        "-sBandListStorage=memory", "-dMaxBitmap=" + std::to_string(bitmap + (1u << 20)),
        // The bounding box fills a page of exactly the size asked.
        "-r72", "-g" + std::to_string(options.width) + "x" + std::to_string(options.height), "-dFIXEDMEDIA",
        "-dEPSFitPage", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
        // The input last, after "--"-free plain arguments: an absolute path is never an option.
        "-f", path};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    int code = gsapi_init_with_args(instance, static_cast<int>(argv.size()), argv.data());
    const int exited = gsapi_exit(instance);
    if (code == gs_error_Quit) code = 0;
    gsapi_delete_instance(instance);
    if (code < 0 || exited < 0) return std::nullopt;
    return page.shown ? std::move(page.shown) : std::move(page.unshown);
}

} // namespace platform
