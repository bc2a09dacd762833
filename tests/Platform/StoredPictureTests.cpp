// The stored-picture decoders and the encoders against libvips: a cache
// written before must read the same pixels without it, in every JPEG and
// PNG shape the caches and the shared cache hold.
#include "Platform/ImageIO.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Image;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with detail in every channel: gradients, a checker, and where
// asked an alpha ramp with fully clear and fully opaque parts.
VipsImage* pattern(int width, int height, int bands) {
    // Builds the pixels packed row by row, without padding. The caller owns the returned image,
    // and saved(), sixteenBit() and turned() each take that ownership over, so an image must not
    // be used after it is passed to one of them.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * width + x) * bands;
            // Cells are 5 pixels wide and 3 high and alternate between 0 and 60: x = 5, y = 0
            // gives 60, while x = 5, y = 3 gives 0 again.
            const int checker = ((x / 5 + y / 3) % 2) * 60;
            // The ramp plus the checker can pass 255, so it wraps round, which also adds hard
            // edges to the picture.
            p[0] = static_cast<std::uint8_t>((x * 255 / width + checker) % 256);
            if (bands >= 3) {
                p[1] = static_cast<std::uint8_t>(y * 255 / height);
                p[2] = static_cast<std::uint8_t>((x * y + checker) % 256);
            }
            // Alpha is the last band. The first four columns are fully clear and the last three
            // fully opaque, so a width of 33 makes columns 30 to 32 opaque.
            if (bands == 2 || bands == 4)
                p[bands - 1] = static_cast<std::uint8_t>(x < 4 ? 0 : x > width - 4 ? 255 : (x * 7 + y) % 256);
        }
    // The copying variant is needed because px is freed when the function returns.
    VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    vips_image_set_int(im, "interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    return im;
}

// Encodes the image and releases it. The suffix selects the format, with the saver's options in
// square brackets. A failed save marks the test as failed but does not stop it.
Bytes saved(VipsImage* im, const char* suffix) {
    void* buffer = nullptr;
    std::size_t length = 0;
    const int status = vips_image_write_to_buffer(im, suffix, &buffer, &length, nullptr);
    g_object_unref(im);
    EXPECT_EQ(status, 0) << suffix << ": " << vips_error_buffer();
    Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    // libvips allocates the buffer through GLib, so it is copied into the vector and then released
    // with g_free.
    g_free(buffer);
    return out;
}

VipsImage* sixteenBit(VipsImage* im) {
    VipsImage* wide = nullptr;
    EXPECT_EQ(vips_cast_ushort(im, &wide, nullptr), 0);
    VipsImage* scaled = nullptr;
    // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 * 257 is 65535, and 1 becomes 257,
    // which has the old value in both bytes. The result is floating point, hence the second cast.
    EXPECT_EQ(vips_linear1(wide, &scaled, 257.0, 0.0, nullptr), 0);
    VipsImage* out = nullptr;
    EXPECT_EQ(vips_cast_ushort(scaled, &out, nullptr), 0);
    vips_image_set_int(out, "interpretation", VIPS_INTERPRETATION_RGB16);
    g_object_unref(im);
    g_object_unref(wide);
    g_object_unref(scaled);
    return out;
}

// Changes the orientation tag and leaves the pixels as they are. A decoder that follows the tag
// shows a 50 x 20 picture with orientation 6 as 20 x 50. The tag is set on a copy, as libvips
// images may be shared.
VipsImage* turned(VipsImage* im, int orientation) {
    VipsImage* copy = nullptr;
    EXPECT_EQ(vips_copy(im, &copy, nullptr), 0);
    vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
    g_object_unref(im);
    return copy;
}

struct Shape {
    const char* name;
    Bytes bytes;
};

// Every shape of JPEG and PNG a cache or the shared cache may hold, written
// by libvips as the caches were.
std::vector<Shape> shapes() {
    // By default libvips halves the colour resolution below quality 90, so the qualities 75 and 95
    // cover both layouts. The names are shown in failure messages.
    return {
        {"jpeg, colour halved", saved(pattern(67, 41, 3), ".jpg[Q=75,strip]")},
        {"jpeg, full colour", saved(pattern(67, 41, 3), ".jpg[Q=95,strip]")},
        {"jpeg, progressive", saved(pattern(64, 48, 3), ".jpg[Q=80,interlace,strip]")},
        {"jpeg, grey", saved(pattern(40, 30, 1), ".jpg[Q=85]")},
        {"jpeg, turned by Exif", saved(turned(pattern(50, 20, 3), 6), ".jpg[Q=90]")},
        {"jpeg, mirrored by Exif", saved(turned(pattern(50, 20, 3), 4), ".jpg[Q=90]")},
        {"png, opaque", saved(pattern(33, 17, 3), ".png[strip]")},
        {"png, alpha", saved(pattern(33, 17, 4), ".png[strip]")},
        {"png, interlaced alpha", saved(pattern(45, 23, 4), ".png[interlace]")},
        {"png, palette with transparency", saved(pattern(30, 20, 4), ".png[palette]")},
        {"png, grey", saved(pattern(30, 20, 1), ".png")},
        {"png, grey and alpha", saved(pattern(30, 20, 2), ".png")},
        {"png, 16 bits", saved(sixteenBit(pattern(30, 20, 3)), ".png")},
        {"png, 2 bits grey", saved(pattern(30, 20, 1), ".png[bitdepth=2]")},
    };
}

// Averages the absolute difference over the four channels of the pixels, on the scale 0 to 255.
// The size of a bounds the loops, so b must be at least as large. If one channel in four is off by
// 8, the result is 2.
double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (std::size_t i = 0; i < static_cast<std::size_t>(a.width) * 4; ++i)
            sum += std::abs(int{a.row(y)[i]} - int{b.row(y)[i]});
    return sum / (static_cast<double>(a.width) * a.height * 4);
}

class StoredPicture : public ::testing::Test {
protected:
    void SetUp() override {
        (void)platform::readImageInfo(std::string("/nonexistent")); // starts libvips the layer's way
        // The process id keeps test runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("quorvane-stored-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(StoredPicture, ReadsEveryShapeAsTheRenderersDecoderReadsIt) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        ASSERT_FALSE(shape.bytes.empty());
        const std::span<const std::uint8_t> bytes(shape.bytes);
        const auto want = platform::decodeImage(bytes);
        const auto got = platform::decodeStoredPicture(bytes);
        ASSERT_TRUE(want);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_EQ(got->hasAlpha, want->hasAlpha);
        EXPECT_TRUE(got->pixels == want->pixels) << "mean difference " << meanDifference(*got, *want);
        EXPECT_EQ(platform::readStoredPictureInfo(bytes), platform::readImageInfo(bytes));

        // From a file too, as the caches read them.
        const fs::path file = dir / "picture.jpg";
        // The name ends in .jpg for the PNG shapes too, so the format has to be found from the
        // bytes. The temporary stream is closed at the end of this statement, so the file is
        // complete before it is read.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto fromFile = platform::decodeStoredPicture(file.string());
        ASSERT_TRUE(fromFile);
        EXPECT_TRUE(fromFile->pixels == got->pixels);
        EXPECT_EQ(platform::readStoredPictureInfo(file.string()), platform::readImageInfo(file.string()));
    }
}

TEST_F(StoredPicture, ShrinksToTheRenderersSizeAndCloseToTheirPixels) {
    const std::vector<Shape> large{
        {"jpeg, shrunk on load", saved(pattern(1000, 333, 3), ".jpg[Q=90]")},
        {"jpeg, turned", saved(turned(pattern(777, 1234, 3), 8), ".jpg[Q=90]")},
        {"png, alpha", saved(pattern(640, 479, 4), ".png")},
        {"png, interlaced", saved(pattern(301, 150, 3), ".png[interlace]")},
    };
    // The box of 2000 is larger than any side of these pictures, so it covers the case where there
    // is nothing to shrink.
    for (const Shape& shape : large)
        for (const int box : {7, 100, 256, 2000}) {
            SCOPED_TRACE(std::string(shape.name) + ", box " + std::to_string(box));
            const std::span<const std::uint8_t> bytes(shape.bytes);
            const auto want = platform::decodeImage(bytes, {.maxPixelSize = box});
            const auto got = platform::decodeStoredPicture(bytes, {.maxPixelSize = box});
            ASSERT_TRUE(want);
            ASSERT_TRUE(got);
            // The sizes are asserted and not just expected, because meanDifference() below walks
            // both pictures by the size of the first.
            ASSERT_EQ(got->width, want->width);
            ASSERT_EQ(got->height, want->height);
            EXPECT_EQ(got->hasAlpha, want->hasAlpha);
            // Another resampling filter: the same picture, not the same bytes.
            EXPECT_LT(meanDifference(*got, *want), box <= 7 ? 20.0 : 6.0);
        }
}

TEST_F(StoredPicture, EncodersWriteWhatTheCachesAlwaysHeld) {
    // The old encoders were libvips' savers over the straight pixels; the
    // new ones must decode to the same pixels (JPEG) or exactly (PNG).
    for (const bool alpha : {false, true}) {
        // The span refers to a temporary vector, which lives until the end of this statement, so
        // the decoder can read it but nothing may keep the span.
        const auto source =
            platform::decodeImage(std::span<const std::uint8_t>(saved(pattern(71, 37, alpha ? 4 : 3), ".png")));
        ASSERT_TRUE(source);
        const auto png = platform::encodePng(*source);
        ASSERT_TRUE(png);
        const auto back = platform::decodeStoredPicture(std::span<const std::uint8_t>(*png));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->hasAlpha, alpha);
        for (std::size_t i = 0; i < source->pixels.size(); ++i)
            ASSERT_NEAR(back->pixels[i], source->pixels[i], 1) << i; // unpremultiplied and back
        // JPEG has no alpha channel, so the comparison of JPEG encoders is for the opaque picture.
        // Without alpha there is no rounding either, and the PNG must come back exactly.
        if (alpha) continue;
        EXPECT_TRUE(back->pixels == source->pixels);
        // The values 0.89 and 0.9 lie on the two sides of quality 90, where libvips changes its
        // colour resolution, so the encoder has to switch at the same point.
        for (const double quality : {0.5, 0.75, 0.89, 0.9, 1.0}) {
            SCOPED_TRACE(quality);
            const auto ours = platform::encodeJpeg(*source, quality);
            ASSERT_TRUE(ours);
            // Adding 0.5 rounds to the nearest whole number. A plain cast would cut off a product
            // that lands just below it.
            const std::string suffix = ".jpg[strip,Q=" + std::to_string(static_cast<int>(quality * 100 + 0.5)) + "]";
            // Drawn afresh in each round because saved() releases the image. It is the same 71 x
            // 37 picture that source was decoded from.
            VipsImage* straight = pattern(71, 37, 3);
            const Bytes theirs = saved(straight, suffix.c_str());
            const auto a = platform::decodeStoredPicture(std::span<const std::uint8_t>(*ours));
            const auto b = platform::decodeStoredPicture(std::span<const std::uint8_t>(theirs));
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->pixels == b->pixels) << "mean difference " << meanDifference(*a, *b);
        }
    }
}

TEST_F(StoredPicture, DamagedOrForeignBytesGiveNoPicture) {
    const Bytes jpeg = saved(pattern(64, 64, 3), ".jpg[Q=80]");
    const Bytes png = saved(pattern(64, 64, 4), ".png");
    Bytes badCrc = png;
    // XOR with a non-zero mask is certain to change the byte, while the stored checksum stays as
    // it was.
    badCrc[png.size() / 2] ^= 0x5A; // inside the image data
    Bytes hugeJpeg = jpeg;          // the frame header says 65000 x 65000
    for (std::size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            // After the two marker bytes come two of length and one of precision, so the height is
            // at offsets 5 and 6 and the width at 7 and 8. 0xFDE8 is 65000. The search is for
            // 0xC0, the baseline frame, which is why the JPEG is saved without interlacing.
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xFD;
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 0xE8;
            break;
        }
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"jpeg cut in half", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2))},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"png cut in half", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png with a damaged checksum", badCrc},
        {"jpeg over the pixel cap", hugeJpeg},
        {"gif", saved(pattern(16, 16, 3), ".gif")},
        {"webp", saved(pattern(16, 16, 3), ".webp")},
        {"tiff", saved(pattern(16, 16, 3), ".tif")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> bytes(c.bytes);
        EXPECT_FALSE(platform::decodeStoredPicture(bytes));
        // Shrinking while decoding must refuse the same input as decoding at full size.
        EXPECT_FALSE(platform::decodeStoredPicture(bytes, {.maxPixelSize = 16}));
    }
    // A header alone is enough for the size, but not one of a foreign format.
    EXPECT_TRUE(platform::readStoredPictureInfo(std::span<const std::uint8_t>(jpeg.data(), jpeg.size() / 2)));
    // Index 8 is the GIF, counted from 0. A new case added above it would shift the index.
    EXPECT_FALSE(platform::readStoredPictureInfo(std::span<const std::uint8_t>(cases[8].bytes)));
    // The caps hold as they do for the renderers' decoder.
    EXPECT_FALSE(platform::decodeStoredPicture(std::span<const std::uint8_t>(png), {.pixelCap = 64 * 63}));
    // 64 * 64 * 4 is the size of the finished pixels alone, so the cap must also count the memory
    // used on the way.
    EXPECT_FALSE(platform::decodeStoredPicture(std::span<const std::uint8_t>(png), {.memoryCap = 64 * 64 * 4}));
    // 512 bytes are far too few for the full picture but enough here, so the cap is measured
    // against the reduced size.
    EXPECT_TRUE(
        platform::decodeStoredPicture(std::span<const std::uint8_t>(png), {.maxPixelSize = 8, .memoryCap = 8 * 8 * 8}));

    // Files: missing, a folder, a link (never followed).
    const fs::path real = dir / "real.jpg";
    std::ofstream(real, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // The target is a good picture, as the next check shows, so the link is refused for being a
    // link.
    fs::create_symlink(real, dir / "link.jpg");
    EXPECT_TRUE(platform::decodeStoredPicture(real.string()));
    for (const fs::path& p : {dir / "missing.jpg", dir, dir / "link.jpg"}) {
        EXPECT_FALSE(platform::decodeStoredPicture(p.string())) << p;
        EXPECT_FALSE(platform::readStoredPictureInfo(p.string())) << p;
    }
}

TEST_F(StoredPicture, MutatedPicturesNeverCrash) {
    const Bytes seeds[] = {saved(pattern(48, 40, 3), ".jpg[Q=70,interlace]"),
                           saved(pattern(48, 40, 4), ".png[interlace]"), saved(pattern(48, 40, 4), ".png[palette]"),
                           saved(turned(pattern(30, 20, 3), 6), ".jpg")};
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (const Bytes& seed : seeds)
        for (int round = 0; round < 300; ++round) {
            Bytes bytes = seed;
            const int flips = 1 + static_cast<int>(random() % 8);
            // The new value is drawn before the index, as an assignment evaluates its right side
            // first.
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            // One round in five is also cut short, to a length from 0 up to one byte less than the
            // whole, so empty input can occur.
            if (round % 5 == 0) bytes.resize(random() % bytes.size());
            const std::span<const std::uint8_t> view(bytes);
            // Damaged input may still decode, so both outcomes are accepted. A picture that is
            // returned must have pixels.
            if (const auto picture = platform::decodeStoredPicture(view, {.maxPixelSize = round % 2 ? 16 : 0})) {
                EXPECT_FALSE(picture->empty());
            }
            (void)platform::readStoredPictureInfo(view);
        }
}

} // namespace
