/*
 * Makes small pictures with vips, saves them to a temporary folder and decodes them again, from a
 * path or from bytes, to check size, colour, orientation, shrinking and refusals. In the ImageIO
 * fixture, SetUp starts vips through the platform layer, save writes a picture and releases it,
 * and pixel turns the decoded premultiplied BGRA into straight RGBA for expectNear. Damaged and
 * oversized input is put together as raw bytes, with fixed random seeds so that a failure can be
 * repeated. The ImageSampler tests need no files and hand Image buffers straight to the samplers.
 */
#include "Platform/ImageIO.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using platform::decodeImage;
using platform::Image;

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Straight RGBA of a picture pixel (within rounding of the premultiplication).
Rgba pixel(const Image& im, int x, int y) {
    // Pixels are four bytes in the order B, G, R, A, with or without transparency in the picture.
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    // Premultiplied colour is lost at alpha 0, and dividing by it below would be undefined.
    if (p[3] == 0) return {0, 0, 0, 0};
    // Undoes the premultiplication: a stored 100 at alpha 128 gives 100 * 255 / 128 = 199. The cap
    // matters when a lossy format leaves a colour above its alpha: 130 at 128 would give 258,
    // which does not fit a byte.
    auto un = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, c * 255 / p[3])); };
    return {un(p[2]), un(p[1]), un(p[0]), p[3]};
}

// Checks the channels one by one, so a failure tells which of them is off. A tolerance of 0 asks
// for an exact match.
void expectNear(Rgba got, Rgba want, int tolerance) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

// Left half red, right half blue; with an alpha band when asked.
VipsImage* twoHalves(int width, int height, bool alpha) {
    const int bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * width + x) * bands;
            // In a picture 64 wide, columns 0 to 31 are red and 32 to 63 blue.
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            // The blue half is fully transparent, so its colour does not survive premultiplication
            // and tests can check only its alpha.
            if (alpha) p[3] = left ? 255 : 0;
        }
    // Has to copy, as px ends with this function. The caller owns the returned reference and hands
    // it to save or releases it itself.
    VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    // Tells vips how to read the bands when it later converts or saves the picture.
    vips_image_set_int(im, "interpretation", VIPS_INTERPRETATION_sRGB);
    return im;
}

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit without a table. It starts with
// all bits set and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // 0u - (c & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

class ImageIO : public ::testing::Test {
protected:
    void SetUp() override {
        // Decoding first starts vips the layer's way (untrusted loaders blocked).
        (void)platform::readImageInfo(std::string("/nonexistent"));
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the name, which works because they run one after another and TearDown
        // removes the folder each time.
        dir = fs::temp_directory_path() / ("quorvane-image-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Takes over the caller's reference and drops it even when writing fails, so im must not be
    // used afterwards. The suffix of the name picks the format, and options go after it in vips's
    // own form, as in "grey16.png[bitdepth=16]"; the returned path leaves them out.
    fs::path save(VipsImage* im, const std::string& name, const char* options = "") {
        const fs::path p = dir / name;
        EXPECT_EQ(vips_image_write_to_file(im, (p.string() + options).c_str(), nullptr), 0) << vips_error_buffer();
        g_object_unref(im);
        return p;
    }

    fs::path dir;
};

TEST_F(ImageIO, DecodesEachFormatAtItsSizeAndColour) {
    struct Case {
        const char* name;
        bool alpha;
        int tolerance;
    };
    // PNG and TIFF keep the pixels exactly, hence 0. JPEG and the WebP written here are lossy, and
    // GIF goes through a palette, so they get some room.
    const Case cases[] = {
        {"a.jpg", false, 40}, {"a.png", true, 0}, {"a.webp", true, 40}, {"a.tif", true, 0}, {"a.gif", false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = save(twoHalves(64, 32, c.alpha), c.name);
        const auto info = platform::readImageInfo(path.string());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 64);
        EXPECT_EQ(info->height, 32);
        const auto im = decodeImage(path.string());
        ASSERT_TRUE(im);
        EXPECT_EQ(im->width, 64);
        EXPECT_EQ(im->height, 32);
        // Four bytes a pixel even for pictures without alpha.
        EXPECT_EQ(im->stride, 64u * 4);
        EXPECT_EQ(im->hasAlpha, c.alpha);
        // Columns 4 and 60 lie far from the colour edge at column 32, where lossy formats blur.
        expectNear(pixel(*im, 4, 16), {255, 0, 0, 255}, c.tolerance);
        if (c.alpha)
            EXPECT_LE(pixel(*im, 60, 16).a, c.tolerance);
        else
            expectNear(pixel(*im, 60, 16), {0, 0, 255, 255}, c.tolerance);
    }
}

TEST_F(ImageIO, OtherColourSpacesAndDepthsBecomeEightBitSRGB) {
    // CMYK JPEG of a red picture.
    VipsImage* cmyk = nullptr;
    VipsImage* red = twoHalves(32, 32, false);
    ASSERT_EQ(vips_colourspace(red, &cmyk, VIPS_INTERPRETATION_CMYK, nullptr), 0) << vips_error_buffer();
    // Dropped by hand because red does not go through save; the converted picture holds its own
    // reference to what it still needs.
    g_object_unref(red);
    const auto fromCmyk = decodeImage(save(cmyk, "cmyk.jpg").string());
    ASSERT_TRUE(fromCmyk);
    // Loose bounds, since the red has been to CMYK and through JPEG on its way.
    EXPECT_GT(pixel(*fromCmyk, 2, 16).r, 200);
    EXPECT_LT(pixel(*fromCmyk, 2, 16).b, 60);

    // 16-bit grey PNG at three quarters.
    std::vector<std::uint16_t> grey(16 * 16, 49151);
    // The size is in bytes: 256 samples of two bytes each make 512.
    VipsImage* g16 = vips_image_new_from_memory_copy(grey.data(), grey.size() * 2, 16, 16, 1, VIPS_FORMAT_USHORT);
    vips_image_set_int(g16, "interpretation", VIPS_INTERPRETATION_GREY16);
    // The option keeps the file at 16 bits, so the reduction to eight happens in the decoder under
    // test.
    const auto fromGrey = decodeImage(save(g16, "grey16.png", "[bitdepth=16]").string());
    ASSERT_TRUE(fromGrey);
    EXPECT_FALSE(fromGrey->hasAlpha);
    expectNear(pixel(*fromGrey, 8, 8), {191, 191, 191, 255}, 1);
}

TEST_F(ImageIO, FileNamesAreNotReadAsLoadOptions) {
    const auto png = save(twoHalves(20, 10, false), "plain.png");
    // vips reads a bracketed tail of a file name as load options. The file is therefore made by
    // copying, since saving under this name would have the brackets parsed too.
    const fs::path odd = dir / "odd.png[page=1]";
    fs::copy_file(png, odd);
    const auto im = decodeImage(odd.string());
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 20);
    EXPECT_FALSE(decodeImage(dir.string())); // a folder
}

TEST_F(ImageIO, ExifRotatedJpegComesOutUpright) {
    VipsImage* im = twoHalves(40, 20, false);
    vips_image_set_int(im, VIPS_META_ORIENTATION, 6); // shown turned 90 degrees clockwise
    const auto path = save(im, "rotated.jpg");
    const auto info = platform::readImageInfo(path.string());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->orientation, 6);
    // Stored as 40 x 20; a quarter turn swaps the two sides.
    EXPECT_EQ(info->uprightWidth(), 20);
    EXPECT_EQ(info->uprightHeight(), 40);

    const auto out = decodeImage(path.string());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 20);
    EXPECT_EQ(out->height, 40);
    // The stored left (red) half is now on top.
    expectNear(pixel(*out, 10, 4), {255, 0, 0, 255}, 40);
    expectNear(pixel(*out, 10, 36), {0, 0, 255, 255}, 40);
}

TEST_F(ImageIO, ShrinksToTheLongestSideAndNeverEnlarges) {
    const auto path = save(twoHalves(600, 400, false), "big.jpg");
    const auto bytes = readAll(path);
    // The same file by path and as bytes, since both ways of decoding must obey the limit alike.
    for (const auto& im : {decodeImage(path.string(), {.maxPixelSize = 100}),
                           decodeImage(std::span<const std::uint8_t>(bytes), {.maxPixelSize = 100})}) {
        ASSERT_TRUE(im);
        EXPECT_EQ(im->width, 100);
        // 600 x 400 shrunk six times is 100 x 66.7, so either rounding of the height will do.
        EXPECT_NEAR(im->height, 67, 1);
    }
    // The limit is above the longest side, so the picture must keep its 600 columns and not grow
    // to 2000.
    const auto same = decodeImage(path.string(), {.maxPixelSize = 2000});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->width, 600);
}

TEST_F(ImageIO, DamagedInputGivesNoPicture) {
    const auto path = save(twoHalves(256, 256, false), "whole.jpg");
    auto bytes = readAll(path);
    std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    writeAll(dir / "half.jpg", half);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    // The suffix says PNG but the content is no format at all; the name alone must not get it
    // accepted.
    writeAll(dir / "noise.png", noise);

    EXPECT_FALSE(decodeImage((dir / "half.jpg").string()));
    EXPECT_FALSE(decodeImage(std::span<const std::uint8_t>(half)));
    EXPECT_FALSE(decodeImage((dir / "noise.png").string()));
    EXPECT_FALSE(decodeImage(std::span<const std::uint8_t>(noise)));
    EXPECT_FALSE(decodeImage((dir / "missing.png").string()));
    // No bytes at all is the smallest damaged input, and must be turned down like the others.
    EXPECT_FALSE(decodeImage(std::span<const std::uint8_t>()));
}

TEST_F(ImageIO, MutatedFilesNeverCrash) {
    std::mt19937 rng(11);
    for (const char* name : {"m.jpg", "m.png", "m.webp", "m.tif", "m.gif"}) {
        const auto bytes = readAll(save(twoHalves(48, 24, true), name));
        for (int round = 0; round < 40; ++round) {
            auto mutant = bytes;
            // One to eight bytes are overwritten. Two of them may hit the same place, or put back
            // the value that was there.
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f) mutant[rng() % mutant.size()] = static_cast<std::uint8_t>(rng());
            // Every fourth round, ten of the forty, also cuts the file to a random length from 0
            // to one byte less than it had.
            if (round % 4 == 0) mutant.resize(rng() % mutant.size());
            const auto im = decodeImage(std::span<const std::uint8_t>(mutant), {.maxPixelSize = 64});
            // Having no picture is a good result as well. What must not come back is a picture
            // that breaks the size limit or whose buffer does not match its own stride and height.
            if (im) {
                // The source is only 48 x 24, but a changed header may claim more, so the limit
                // does have work to do here.
                EXPECT_LE(im->width, 64) << name;
                EXPECT_EQ(im->pixels.size(), im->stride * static_cast<std::size_t>(im->height)) << name;
            }
        }
    }
}

TEST_F(ImageIO, DecodesFromManyThreadsAtOnce) {
    const std::string path = save(twoHalves(200, 100, true), "shared.png").string();
    // Counted atomically and checked once at the end, so the threads themselves make no test
    // assertions.
    std::atomic<int> decoded = 0;
    {
        // Joined at the end of this block, so the count is final when it is compared.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i)
                    if (auto im = decodeImage(path, {.maxPixelSize = 50}); im && im->width == 50) ++decoded;
            });
    }
    // 8 threads with 5 decodes each. A decode that fails or gives another width is missing from
    // the sum.
    EXPECT_EQ(decoded, 40);
}

TEST_F(ImageIO, HugeHeaderIsRefusedBeforeDecoding) {
    // A PNG that claims 30000 x 30000 pixels and then ends.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // 0x7530 is 30000, written high byte first for width and then height; the 8 and 6 after them
    // mean eight bits a channel and RGBA. The array starts at the chunk's type because the
    // checksum covers type and data but not the length, which is already in png.
    const std::uint8_t ihdr[] = {'I', 'H', 'D', 'R', 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0};
    png.insert(png.end(), std::begin(ihdr), std::end(ihdr));
    const std::uint32_t crc = crc32(ihdr, sizeof ihdr);
    // PNG stores the checksum with its highest byte first.
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(crc >> s));
    const std::uint8_t idat[] = {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0, 0, 0, 0, 0, 0};
    png.insert(png.end(), std::begin(idat), std::end(idat));
    writeAll(dir / "huge.png", png);

    const auto info = platform::readImageInfo((dir / "huge.png").string());
    // Reading the header alone must still work, as it tells the caller the claimed size without
    // any pixels being decoded.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 30000);
    EXPECT_EQ(info->height, 30000);
    // A small maxPixelSize does not help: at four bytes a pixel, the claimed picture would come to
    // 3600000000 bytes in full.
    EXPECT_FALSE(decodeImage((dir / "huge.png").string(), {.maxPixelSize = 512}));
    EXPECT_FALSE(decodeImage(std::span<const std::uint8_t>(png), {.maxPixelSize = 512}));
}

TEST_F(ImageIO, UnsafeAndNonPictureFormatsAreNotRead) {
    // A CSV or matrix file would otherwise load as a picture.
    writeAll(dir / "table.csv", {'1', ',', '2', '\n', '3', ',', '4', '\n'});
    EXPECT_FALSE(platform::readImageInfo((dir / "table.csv").string()));
    EXPECT_FALSE(decodeImage((dir / "table.csv").string()));
    // A complete, well-formed PPM: 2 x 2 pixels of three bytes are the 12 bytes that follow the
    // header. The refusal is thus about the format and not about damage.
    const std::string ppm = "P6\n2 2\n255\n" + std::string(12, '\x7f');
    writeAll(dir / "a.ppm", {ppm.begin(), ppm.end()});
    EXPECT_FALSE(decodeImage((dir / "a.ppm").string()));
}

TEST_F(ImageIO, EncodersRoundTrip) {
    Image im = Image::blank(8, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = im.row(y) + x * 4;
            const std::uint8_t a = x < 4 ? 255 : 128;
            // Image holds premultiplied colour, so the half-transparent pixels at alpha 128 store
            // 25, 50 and 100 in place of 50, 100 and 200.
            p[0] = static_cast<std::uint8_t>(50 * a / 255);  // B
            p[1] = static_cast<std::uint8_t>(100 * a / 255); // G
            p[2] = static_cast<std::uint8_t>(200 * a / 255); // R
            p[3] = a;
        }
    const auto png = platform::encodePng(im);
    ASSERT_TRUE(png);
    const auto back = decodeImage(std::span<const std::uint8_t>(*png));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasAlpha);
    // Column 0 is opaque and column 7 half transparent, so one pixel of each kind is compared.
    for (int x : {0, 7}) {
        const std::uint8_t* want = im.row(2) + x * 4;
        const std::uint8_t* got = back->row(2) + x * 4;
        // PNG keeps straight colour, so premultiplied values are divided on the way out and
        // multiplied again on the way in, which may cost one step of rounding.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << x << " " << c;
    }

    Image opaque = Image::blank(32, 32, false);
    for (std::size_t i = 0; i < opaque.pixels.size(); i += 4) {
        opaque.pixels[i] = 40, opaque.pixels[i + 1] = 160, opaque.pixels[i + 2] = 220, opaque.pixels[i + 3] = 255;
    }
    const auto jpeg = platform::encodeJpeg(opaque, 0.92);
    ASSERT_TRUE(jpeg);
    // A JPEG stream begins with the two bytes FF D8.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const auto fromJpeg = decodeImage(std::span<const std::uint8_t>(*jpeg));
    ASSERT_TRUE(fromJpeg);
    EXPECT_FALSE(fromJpeg->hasAlpha);
    // The bytes were filled in as B, G, R, so 40, 160, 220 comes back here as red 220, green 160,
    // blue 40. One flat colour compresses well, hence the small tolerance.
    expectNear(pixel(*fromJpeg, 16, 16), {220, 160, 40, 255}, 4);

    ASSERT_TRUE(platform::writePng(im, (dir / "out.png").string()));
    EXPECT_EQ(platform::readImageInfo((dir / "out.png").string())->width, 8);
    EXPECT_FALSE(platform::encodeJpeg(Image{}, 0.9));
    // Missing folders are not created on the way; the write just reports failure.
    EXPECT_FALSE(platform::writePng(im, (dir / "no-such-folder" / "x.png").string()));
}

TEST(ImageSampler, SameSizeIsAnExactCopyInRGBAOrder) {
    Image im = Image::blank(3, 2, true);
    // Neighbouring bytes differ, so a shifted pixel or swapped channels would show.
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<std::uint8_t>(i * 9 % 200);
    // Full alpha makes premultiplied and straight colour the same, so the samples can be compared
    // byte for byte.
    for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
    const auto s = platform::sampleRGBA(im, 3, 2);
    ASSERT_TRUE(s);
    for (std::size_t p = 0; p < 6; ++p) {
        // Image stores blue first and the samples have red first, so bytes 0 and 2 change places
        // while green and alpha stay.
        EXPECT_EQ((*s)[p * 4 + 0], im.pixels[p * 4 + 2]);
        EXPECT_EQ((*s)[p * 4 + 1], im.pixels[p * 4 + 1]);
        EXPECT_EQ((*s)[p * 4 + 2], im.pixels[p * 4 + 0]);
        EXPECT_EQ((*s)[p * 4 + 3], im.pixels[p * 4 + 3]);
    }
}

TEST(ImageSampler, ShrinksByAreaAndGrowsSmoothly) {
    // 4 x 1: two opaque white pixels, two transparent ones.
    Image im = Image::blank(4, 1, true);
    // Eight bytes are the first two pixels, with colour and alpha all at 255; the other two are
    // expected to be clear.
    std::fill(im.pixels.begin(), im.pixels.begin() + 8, 255);
    const auto half = platform::sampleRGBA(im, 2, 1);
    ASSERT_TRUE(half);
    // Each target pixel covers exactly two source pixels of one kind, so nothing mixes and the
    // result is exact.
    EXPECT_EQ(*half, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
    const auto one = platform::sampleAlpha(im, 1, 1);
    ASSERT_TRUE(one);
    // The mean alpha of 255, 255, 0 and 0 is 127.5, so 127 and 128 both pass.
    EXPECT_NEAR((*one)[0], 128, 1);

    // A single pixel fills any grid.
    Image dot = Image::blank(1, 1, false);
    dot.pixels = {10, 20, 30, 255};
    const auto big = platform::sampleRGBA(dot, 40, 40);
    ASSERT_TRUE(big);
    for (std::size_t i = 0; i < big->size(); i += 4) {
        // The third stored byte, red, comes first in the samples. With a single source pixel there
        // is nothing to blend with, so all 1600 samples must match it exactly.
        ASSERT_EQ((*big)[i], 30);
        ASSERT_EQ((*big)[i + 3], 255);
    }
}

TEST(ImageSampler, RefusesEmptyMalformedOrOversizedWork) {
    Image im = Image::blank(4, 4, false);
    EXPECT_FALSE(platform::sampleRGBA(Image{}, 4, 4));
    EXPECT_FALSE(platform::sampleRGBA(im, 0, 4));
    // 5000 x 4 is only 20000 samples, so it is the length of one side that gets this refused.
    EXPECT_FALSE(platform::sampleRGBA(im, 5000, 4));
    Image shortRows = im;
    // A 4 x 4 picture needs 64 bytes and only 10 are left, while width, height and stride still
    // claim the full size. The sampler has to compare them before it reads a row.
    shortRows.pixels.resize(10);
    EXPECT_FALSE(platform::sampleRGBA(shortRows, 4, 4));
}

} // namespace

TEST_F(ImageIO, DamagedFilesGiveTheSameAnswerEveryTime) {
    // A busy picture, so a damaged stream still has much left to decode.
    std::mt19937 rng(5);
    std::vector<std::uint8_t> px(160u * 120u * 3u);
    // A repeating ramp with up to 15 of noise added, which compresses badly and so keeps the files
    // long.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7 + (rng() & 15)) & 0xff);
    // Makes a new picture on each call, because save releases the one it is given.
    const auto picture = [&] {
        VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), 160, 120, 3, VIPS_FORMAT_UCHAR);
        vips_image_set_int(im, "interpretation", VIPS_INTERPRETATION_sRGB);
        return im;
    };
    // Boils a result down to a short text: size and a hash of all pixel bytes in order, or "none".
    // Two runs then compare as strings, and a picture that appears only in some runs counts as a
    // difference too.
    const auto answer = [](const std::optional<Image>& im) {
        if (!im) return std::string("none");
        std::uint64_t h = 1469598103934665603ull;
        for (const std::uint8_t b : im->pixels) h = (h ^ b) * 1099511628211ull;
        return std::to_string(im->width) + "x" + std::to_string(im->height) + ":" + std::to_string(h);
    };
    for (const char* name : {"d.png", "d.gif", "d.jpg", "p.jpg"}) {
        // The interlace option makes p.jpg a progressive JPEG, whose picture is built up in
        // several passes over the file, unlike d.jpg.
        const auto whole = readAll(save(picture(), name, std::string(name) == "p.jpg" ? "[interlace]" : ""));
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged;
        for (const double keep : {0.3, 0.6, 0.9}) {
            auto cut = whole;
            cut.resize(static_cast<std::size_t>(static_cast<double>(whole.size()) * keep));
            damaged.emplace_back("truncated " + std::to_string(keep), cut);
            // Same length as the whole file but random after the cut, so the decoder meets wrong
            // data where the truncated copy simply ends.
            auto garbage = whole;
            for (std::size_t i = cut.size(); i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(rng());
            damaged.emplace_back("garbage after " + std::to_string(keep), garbage);
        }
        for (const auto& [what, bytes] : damaged) {
            SCOPED_TRACE(std::string(name) + " " + what);
            // Whether a damaged file gives a picture is left open; only a change between runs is a
            // failure. This first answer is the reference for four more decodes from memory and
            // one from a file.
            const std::string first = answer(decodeImage(std::span<const std::uint8_t>(bytes), {.maxPixelSize = 64}));
            for (int run = 0; run < 4; ++run)
                EXPECT_EQ(answer(decodeImage(std::span<const std::uint8_t>(bytes), {.maxPixelSize = 64})), first);
            // Replaces the undamaged file of the same name, which is no longer needed because its
            // bytes are already in whole.
            writeAll(dir / name, bytes);
            EXPECT_EQ(answer(decodeImage((dir / name).string(), {.maxPixelSize = 64})), first);
        }
    }
}
