// Design files built byte by byte at test time, with tiny JPEG and PNG
// pictures made by libvips, and a libvips decoder for the readers' output.
#pragma once

#include "Platform/Image.h"
#include "tests/fixtures/RawDeflate.h"

#include <vips/vips.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void startVips() {
    static const bool started = [] { return vips_init("VitrineCoreTests") == 0; }();
    ASSERT_TRUE(started);
}

// A picture of w x h with a colour gradient; bands 3 (opaque) or 4.
inline Bytes encode(int w, int h, int bands, const char* format) {
    startVips();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b)
                px[(static_cast<std::size_t>(y) * w + x) * bands + b] =
                    b == 3 ? 128 : static_cast<std::uint8_t>((x * 255 / std::max(1, w - 1) + b * 60 + y) & 0xff);
    VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    size_t len = 0;
    const int rc = std::string_view(format) == "jpeg" ? vips_jpegsave_buffer(im, &buf, &len, "Q", 80, nullptr)
                                                      : vips_pngsave_buffer(im, &buf, &len, nullptr);
    g_object_unref(im);
    Bytes out;
    if (rc == 0) out.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}
inline Bytes jpeg(int w, int h) { return encode(w, h, 3, "jpeg"); }
inline Bytes png(int w, int h) { return encode(w, h, 4, "png"); }

// Decodes with a long side of at most maxSide into premultiplied BGRA.
inline std::optional<platform::Image> decode(std::span<const std::uint8_t> bytes, int maxSide) {
    startVips();
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), &thumb, maxSide, "height", maxSide,
                              "size", VIPS_SIZE_DOWN, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsImage* rgba = nullptr;
    int rc = thumb->Bands == 4 ? (g_object_ref(thumb), rgba = thumb, 0) : vips_addalpha(thumb, &rgba, nullptr);
    g_object_unref(thumb);
    if (rc != 0) return std::nullopt;
    size_t len = 0;
    auto* mem = static_cast<std::uint8_t*>(vips_image_write_to_memory(rgba, &len));
    auto image = platform::Image::blank(rgba->Xsize, rgba->Ysize, true);
    g_object_unref(rgba);
    if (!mem || len != image.pixels.size()) {
        g_free(mem);
        vips_error_clear();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < len; i += 4) {
        const unsigned a = mem[i + 3];
        image.pixels[i] = static_cast<std::uint8_t>(mem[i + 2] * a / 255);
        image.pixels[i + 1] = static_cast<std::uint8_t>(mem[i + 1] * a / 255);
        image.pixels[i + 2] = static_cast<std::uint8_t>(mem[i] * a / 255);
        image.pixels[i + 3] = static_cast<std::uint8_t>(a);
    }
    g_free(mem);
    return image;
}

// ---- byte writers ----------------------------------------------------------

inline void be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xffff);
}
inline void le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}
inline void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, std::span<const std::uint8_t> s) { b.insert(b.end(), s.begin(), s.end()); }

// ---- Photoshop ---------------------------------------------------------------

struct Resource {
    std::uint16_t id;
    std::string name;
    Bytes data;
};

inline Resource psdThumbnail(const Bytes& jpegBytes, std::uint32_t format = 1) {
    Bytes d;
    be32(d, format);
    for (int i = 0; i < 5; ++i) be32(d, 0); // width, height, row bytes, total, compressed size
    be16(d, 24);
    be16(d, 1);
    append(d, jpegBytes);
    return {0x040C, "", d};
}

inline Bytes psdResources(const std::vector<Resource>& resources) {
    Bytes r;
    for (const auto& res : resources) {
        append(r, "8BIM");
        be16(r, res.id);
        r.push_back(static_cast<std::uint8_t>(res.name.size()));
        append(r, res.name);
        if ((1 + res.name.size()) % 2) r.push_back(0);
        be32(r, static_cast<std::uint32_t>(res.data.size()));
        append(r, res.data);
        if (res.data.size() % 2) r.push_back(0);
    }
    return r;
}

inline Bytes psd(const Bytes& resourceSection, std::size_t colourModeLength = 0) {
    Bytes b;
    append(b, "8BPS");
    be16(b, 1);
    b.insert(b.end(), 6, 0);
    be16(b, 3);
    be32(b, 64);
    be32(b, 64);
    be16(b, 8);
    be16(b, 3);
    be32(b, static_cast<std::uint32_t>(colourModeLength));
    b.insert(b.end(), colourModeLength, 0x11);
    be32(b, static_cast<std::uint32_t>(resourceSection.size()));
    append(b, resourceSection);
    be32(b, 0); // layers
    b.insert(b.end(), 64, 0xAA);
    return b;
}

// ---- Blender -------------------------------------------------------------------

struct BlendBlock {
    std::string code;
    Bytes data;
};

// Pointer size 8 ("-") or 4 ("_"); little ("v") or big ("V") endian.
inline Bytes blend(const std::vector<BlendBlock>& blocks, bool wide = true, bool little = true) {
    Bytes b;
    append(b, "BLENDER");
    b.push_back(wide ? '-' : '_');
    b.push_back(little ? 'v' : 'V');
    append(b, "300");
    auto u32 = [&](std::uint32_t v) { little ? le32(b, v) : be32(b, v); };
    for (const auto& block : blocks) {
        append(b, std::string_view(block.code).substr(0, 4));
        u32(static_cast<std::uint32_t>(block.data.size()));
        b.insert(b.end(), wide ? 8 : 4, 0); // old pointer
        u32(0);
        u32(1);
        append(b, block.data);
    }
    append(b, "ENDB");
    b.insert(b.end(), wide ? 20 : 16, 0);
    return b;
}

// Rows bottom to top: stored row r has red = r, green = column.
inline Bytes blendThumbnail(std::uint32_t w, std::uint32_t h, bool little = true) {
    Bytes d;
    little ? le32(d, w) : be32(d, w);
    little ? le32(d, h) : be32(d, h);
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t x = 0; x < w; ++x) {
            d.push_back(static_cast<std::uint8_t>(r));
            d.push_back(static_cast<std::uint8_t>(x));
            d.push_back(7);
            d.push_back(255);
        }
    return d;
}

// ---- ZIP -------------------------------------------------------------------------

struct ZipEntry {
    std::string name;
    Bytes data;
    std::uint16_t method = 8; // 0 stored, 8 deflated, others written as stored
};

inline Bytes zip(const std::vector<ZipEntry>& entries, std::size_t commentLength = 0, bool zip64 = false) {
    Bytes b, directory;
    for (const auto& e : entries) {
        const Bytes body = e.method == 8 ? deflateRaw(e.data) : e.data;
        const auto crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        const auto offset = static_cast<std::uint32_t>(b.size());
        le32(b, 0x04034B50);
        le16(b, 20);
        le16(b, 0);
        le16(b, e.method);
        le32(b, 0);
        le32(b, crc);
        le32(b, static_cast<std::uint32_t>(body.size()));
        le32(b, static_cast<std::uint32_t>(e.data.size()));
        le16(b, static_cast<std::uint32_t>(e.name.size()));
        le16(b, 3);
        append(b, e.name);
        append(b, "xyz"); // local extra field
        append(b, body);

        le32(directory, 0x02014B50);
        le16(directory, 20);
        le16(directory, 20);
        le16(directory, 0);
        le16(directory, e.method);
        le32(directory, 0);
        le32(directory, crc);
        le32(directory, static_cast<std::uint32_t>(body.size()));
        le32(directory, static_cast<std::uint32_t>(e.data.size()));
        le16(directory, static_cast<std::uint32_t>(e.name.size()));
        le16(directory, 0);
        le16(directory, 2);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, 0);
        le32(directory, offset);
        append(directory, e.name);
        append(directory, "c!"); // entry comment
    }
    const auto directoryOffset = static_cast<std::uint32_t>(b.size());
    append(b, directory);
    le32(b, 0x06054B50);
    le16(b, 0);
    le16(b, 0);
    le16(b, static_cast<std::uint32_t>(entries.size()));
    le16(b, static_cast<std::uint32_t>(entries.size()));
    le32(b, static_cast<std::uint32_t>(directory.size()));
    le32(b, zip64 ? 0xFFFFFFFFu : directoryOffset);
    le16(b, static_cast<std::uint32_t>(std::min<std::size_t>(commentLength, 0xffff)));
    b.insert(b.end(), commentLength, 'z');
    return b;
}

// ---- XMP and PNG streams ---------------------------------------------------------

inline std::string base64(const Bytes& in) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (i + 1 < in.size()) v |= std::uint32_t{in[i + 1]} << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < in.size() ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// An XMP packet whose thumbnail text is broken into lines of `lineLength`
// characters joined by `separator`, behind `padding` bytes of other content.
inline Bytes xmpFile(const Bytes& jpegBytes, std::size_t padding = 100, std::string_view separator = "&#xA;",
                     std::size_t lineLength = 76) {
    Bytes b;
    append(b, "%!PS-Adobe-3.0\n");
    b.insert(b.end(), padding, ' ');
    append(b, "<x:xmpmeta><xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>");
    const std::string text = base64(jpegBytes);
    for (std::size_t i = 0; i < text.size(); i += lineLength) {
        if (i) append(b, separator);
        append(b, std::string_view(text).substr(i, lineLength));
    }
    append(b, "</xmpGImg:image></x:xmpmeta>\n%%EOF\n");
    return b;
}

// ---- files ------------------------------------------------------------------------

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::string path_;
};

} // namespace fixtures
