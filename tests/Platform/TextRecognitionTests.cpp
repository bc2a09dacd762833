/*
 * Checks text recognition on pictures drawn while the test runs, so no image files are needed.
 * Each test first asks whether the engine is available and skips itself if not. Where words are
 * expected, the recognised lines are folded and joined into one string, which is then searched for
 * lower-case words, so the tests do not depend on the exact output.
 */
#include "Platform/TextRecognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "tests/support/TextPicture.h"

using testing_support::wordsPicture;

// libvips draws text through fontconfig, which keeps its configuration for
// the life of the process; the leak checker is told that this is no leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string allText(const std::vector<platform::TextLine>& lines) {
    // The line break after each entry keeps the end of one line and the start of the next from
    // forming a word together.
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
    // An empty image gives no result, while a white one gives a result without lines.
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
    // Each thread writes its own element, and the end of the block joins both before the strings
    // are read.
    std::string seen[2];
    {
        std::jthread a([&] { seen[0] = allText(platform::recogniseText(picture)); });
        std::jthread b([&] { seen[1] = allText(platform::recogniseText(picture)); });
    }
    for (const auto& s : seen) EXPECT_NE(s.find("lantern"), std::string::npos) << s;
}
