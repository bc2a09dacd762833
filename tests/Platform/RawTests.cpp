// What a camera RAW file's details read: the size LibRaw develops it to,
// where libvips sees only the small preview in the first image directory.
#include "Platform/Raw.h"

#include "tests/fixtures/DngBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(Raw, PropertiesAreTheDevelopedSizeNotThePreviews) {
    testing_support::TempDir dir;
    fixtures::DngPhoto photo;
    photo.width = 1200;
    photo.height = 750;
    photo.preview = platform::encodeJpeg(platform::Image::blank(256, 160, false), 0.8).value_or(std::vector<std::uint8_t>{});
    ASSERT_FALSE(photo.preview.empty());
    photo.previewWidth = 256;
    photo.previewHeight = 160;
    const auto bytes = fixtures::buildDng(photo);
    testing_support::writeBytes(dir / "photo.dng", std::string(bytes.begin(), bytes.end()));

    const auto developed = platform::readRawProperties(dir / "photo.dng");
    ASSERT_TRUE(developed);
    EXPECT_EQ(developed->width, 1200);
    EXPECT_EQ(developed->height, 750);
    EXPECT_EQ(developed->colorModel, "RGB");
    // The image layer reads the first directory: the preview.
    if (const auto first = platform::readImageProperties(dir / "photo.dng")) {
        EXPECT_EQ(first->width, 256);
    }

    testing_support::writeBytes(dir / "notes.dng", "no photo at all");
    EXPECT_FALSE(platform::readRawProperties(dir / "notes.dng"));
    EXPECT_FALSE(platform::readRawProperties(dir / "missing.dng"));
}

} // namespace
