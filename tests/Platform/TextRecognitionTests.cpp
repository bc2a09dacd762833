#include "Platform/TextRecognition.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <thread>

#include "Platform/ImageIO.h"
#include "Platform/Text.h"

// libvips draws text through fontconfig, which keeps its configuration for
// the life of the process; the leak checker is told that this is no leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Black words on white with a margin, drawn by libvips at test time.
platform::Image wordsPicture(const char* text, int dpi) {
    static const bool started = vips_init("PlatformTests") == 0;
    EXPECT_TRUE(started);
    VipsImage *mask = nullptr, *ink = nullptr, *framed = nullptr;
    EXPECT_EQ(vips_text(&mask, text, "dpi", dpi, "font", "DejaVu Sans", nullptr), 0) << vips_error_buffer();
    EXPECT_EQ(vips_invert(mask, &ink, nullptr), 0);
    EXPECT_EQ(vips_embed(ink, &framed, 24, 24, mask->Xsize + 48, mask->Ysize + 48, "extend", VIPS_EXTEND_WHITE,
                         nullptr), 0);
    void* buf = nullptr;
    size_t len = 0;
    EXPECT_EQ(vips_pngsave_buffer(framed, &buf, &len, nullptr), 0);
    auto image = platform::decodeImage(std::span(static_cast<const std::uint8_t*>(buf), len));
    g_free(buf);
    g_object_unref(framed);
    g_object_unref(ink);
    g_object_unref(mask);
    EXPECT_TRUE(image);
    return image.value_or(platform::Image{});
}

std::string allText(const std::vector<platform::TextLine>& lines) {
    std::string s;
    for (const auto& l : lines) s += platform::foldText(l.text) + "\n";
    return s;
}

} // namespace

TEST(TextRecognition, ReadsWordsOfAPictureMadeAtTestTime) {
    platform::TextRecognizer engine;
    if (!engine.available()) GTEST_SKIP() << "Tesseract's English data is not installed";
    const auto lines = engine.recognise(wordsPicture("Harbour lights\nMarket street", 110));
    ASSERT_TRUE(lines);
    const std::string text = allText(*lines);
    EXPECT_NE(text.find("harbour"), std::string::npos) << text;
    EXPECT_NE(text.find("market"), std::string::npos) << text;
    ASSERT_FALSE(lines->empty());
    for (const auto& l : *lines) {
        EXPECT_GE(l.confidence, 0.0f);
        EXPECT_LE(l.confidence, 1.0f);
        EXPECT_EQ(l.text.find('\n'), std::string::npos);
    }
    EXPECT_GT(lines->front().confidence, 0.5f);
}

TEST(TextRecognition, BlankAndEmptyPicturesGiveNoLines) {
    platform::TextRecognizer engine;
    if (!engine.available()) GTEST_SKIP() << "Tesseract's English data is not installed";
    EXPECT_FALSE(engine.recognise(platform::Image{}));
    auto white = platform::Image::blank(300, 200, false);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    const auto lines = engine.recognise(white);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty());
}

TEST(TextRecognition, EachThreadUsesItsOwnEngine) {
    if (!platform::TextRecognizer().available()) GTEST_SKIP() << "Tesseract's English data is not installed";
    const auto picture = wordsPicture("Lantern", 120);
    std::string seen[2];
    {
        std::jthread a([&] { seen[0] = allText(platform::recogniseText(picture)); });
        std::jthread b([&] { seen[1] = allText(platform::recogniseText(picture)); });
    }
    for (const auto& s : seen) EXPECT_NE(s.find("lantern"), std::string::npos) << s;
}
