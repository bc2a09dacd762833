// The explicit-content model made by the build, against the outputs of an
// independent numpy run of the original network on the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "VitrineCore/Privacy/NSFWModel.h"

using vitrine::NSFWModel;

namespace {

const std::string modelPath = std::string(QUORVANE_BUILT_RESOURCES) + "/NSFWLevel.onnx";
const std::string referencePath = std::string(QUORVANE_TOOLS_OUTPUT) + "/NSFWLevel.reference.json";

// The converter's test pictures, made the same way.
platform::Image picture(int kind) {
    auto im = platform::Image::blank(224, 224, false);
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 224; ++x) {
            int r, g, b;
            if (kind == 0) {
                // Wraps within a byte for fine, busy detail: x = 100, y = 10 gives red 310 % 256 =
                // 54, green 110 and blue 1000 % 256 = 232.
                r = (x * 3 + y) % 256, g = (x ^ y) & 255, b = (x * y) % 256;
            } else if (kind == 1) {
                // 223 is the last index, so red and green reach exactly 255 at the far edges. Blue
                // divides by 446 = 223 + 223 and reaches 255 only in the bottom right corner.
                r = x * 255 / 223, g = y * 255 / 223, b = (x + y) * 255 / 446;
            } else {
                r = 224, g = 172, b = 150;
            }
            auto* p = im.row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 255;
        }
    return im;
}

} // namespace

TEST(NSFWLevel, ConvertedModelMatchesReference) {
    // Both files come from the build, so the test is skipped, not failed, when either is absent.
    if (!std::filesystem::exists(modelPath) || !std::filesystem::exists(referencePath))
        GTEST_SKIP() << "NSFWLevel.onnx was not built (nsfwjs could not be fetched)";
    auto model = NSFWModel::load(modelPath);
    ASSERT_TRUE(model);
    std::ifstream in(referencePath);
    const auto refs = nlohmann::json::parse(in);
    ASSERT_EQ(refs.size(), 3u);
    for (const auto& ref : refs) {
        // The reference names the picture by number, and that number selects the same pattern
        // here.
        const int kind = ref["picture"].get<int>();
        const auto scores = model->scores(picture(kind));
        ASSERT_TRUE(scores) << kind;
        // The levels in the reference must stand in the order of NSFWModel::labels, as they are
        // paired by index.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(scores->at(std::string(NSFWModel::labels[i])), ref["levels"][i].get<double>(), 1e-4)
                << "picture " << kind << " level " << NSFWModel::labels[i];
    }
}

TEST(NSFWLevel, FoundInTheResourcesFolder) {
    if (!std::filesystem::exists(modelPath)) GTEST_SKIP() << "NSFWLevel.onnx was not built";
    ::setenv("QUORVANE_RESOURCES", QUORVANE_BUILT_RESOURCES, 1);
    // The variable is read at each call, so the change below takes effect without a restart.
    EXPECT_EQ(NSFWModel::locate(), modelPath);
    ::setenv("QUORVANE_RESOURCES", "/nonexistent", 1);
    // Compares with the built path instead of expecting nothing, since locate may still find a
    // model in another place.
    EXPECT_NE(NSFWModel::locate(), modelPath);
    ::unsetenv("QUORVANE_RESOURCES");
}
