// Handwritten EPS files under fixtures/eps rendered and compared with the
// pictures stored beside them, within a tolerance that allows for other
// versions of the graphics library's antialiasing.
#include "Platform/ImageIO.h"
#include "VitrineCore/EPSRender/Render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

TEST(EPSPictures, MatchStoredPictures) {
    for (const char* name : {"shapes", "shading", "transform"}) {
        // Puts the fixture's name into the message of each assertion below, which would otherwise
        // not say which of the three pictures failed.
        SCOPED_TRACE(name);
        const std::string base = std::string(QUORVANE_FIXTURES) + "/eps/" + name;
        const auto file = vitrine::Embedded::File::open(base + ".eps");
        ASSERT_TRUE(file);
        const auto rendered = vitrine::EPSRender::render(*file, 128, nullptr); // the plain CMYK formula
        ASSERT_TRUE(rendered.image) << rendered.why;
        const auto expected = platform::decodeImage(base + ".png");
        ASSERT_TRUE(expected);
        const auto& got = *rendered.image;
        ASSERT_EQ(got.width, expected->width);
        ASSERT_EQ(got.height, expected->height);
        // Two measures are taken over all four channels: the mean difference catches a shift of
        // the whole picture, the share of samples more than 24 levels off catches a shape in the
        // wrong place. For 128 x 128 pixels that is 65536 samples, so the total must stay under
        // 98304 and at most 655 samples may be far off.
        long total = 0;
        int far = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width * 4; ++x) {
                const int d = std::abs(got.row(y)[x] - expected->row(y)[x]);
                total += d;
                far += d > 24;
            }
        const double samples = 4.0 * got.width * got.height;
        EXPECT_LT(static_cast<double>(total) / samples, 1.5);
        EXPECT_LT(far / samples, 0.01);
    }
}

TEST(EPSPictures, RendersOnSeveralThreadsAtOnce) {
    const std::string path = std::string(QUORVANE_FIXTURES) + "/eps/shading.eps";
    const auto alone = vitrine::EPSRender::render(path, 96);
    ASSERT_TRUE(alone);
    // Sized before the threads start, so each one writes to its own element and no reallocation
    // moves the references they hold.
    std::vector<std::optional<platform::Image>> results(4);
    {
        // The jthreads join when this block ends, so the results are complete before they are read
        // below.
        std::vector<std::jthread> threads;
        for (auto& result : results) threads.emplace_back([&] { result = vitrine::EPSRender::render(path, 96); });
    }
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->pixels, alone->pixels);
    }
}
