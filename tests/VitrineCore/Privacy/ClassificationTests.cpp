/*
 * Checks how Privacy::classify turns a picture into flag bits, and how NSFWModel loads, runs and
 * refuses model files. The labeler and the model are both optional: labels decide the child bit
 * (2), scores the explicit bits (32, 64 and 128), and the checked bit (1) is set even when either
 * is missing or fails. The first tests use fakes with fixed answers to sit right at the
 * thresholds; later ones run small ONNX files from the fixtures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <filesystem>
#include <fstream>

#include "VitrineCore/Privacy/Classification.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/OnFirstUse.h"

using vitrine::NSFWModel;
using vitrine::PictureLabeler;
namespace Privacy = vitrine::Privacy;

namespace {

// Answers with the labels it was given whatever the picture; nullopt plays a labelling that
// failed.
class FakeLabeler final : public PictureLabeler {
public:
    std::optional<Labels> result;
    explicit FakeLabeler(std::optional<Labels> r) : result(std::move(r)) {}
    std::optional<Labels> labels(const platform::Image&) const override { return result; }
};

// Builds a model around a function instead of a file. The lambda holds its own copy of the scores,
// so the model can outlive the argument.
NSFWModel fixed(std::optional<std::vector<float>> out) {
    return NSFWModel([out](const platform::Image&) { return out; });
}

platform::Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, int w = 300, int h = 200) {
    auto im = platform::Image::blank(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = im.row(y) + x * 4;
            // Blue comes first in memory, so red goes into the third byte.
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    return im;
}

const std::string fixtures = std::string(QUORVANE_FIXTURES) + "/onnx/";

} // namespace

TEST(Classification, ChildRule) {
    const auto picture = solid(10, 20, 30);
    using Labels = PictureLabeler::Labels;
    // One label of at least 0.7 is enough: "baby" at 0.71 sets the bit although "child" at 0.69
    // does not. The words must match exactly, so "Baby" and "children" do not count even at 0.95.
    // The expected 3 is checked (1) plus child (2).
    const struct {
        std::optional<Labels> labels;
        std::uint8_t flags;
    } cases[] = {
        {Labels{{"child", 0.69f}, {"baby", 0.71f}}, 3},
        {Labels{{"child", 0.69f}}, 1},
        {Labels{{"outdoor", 0.9f}, {"child", 0.7f}}, 3},
        {Labels{{"Baby", 0.95f}, {"children", 0.95f}}, 1},
        {Labels{}, 1},
        {std::nullopt, 1}, // labelling failed: still checked
    };
    for (const auto& c : cases) {
        FakeLabeler labeler(c.labels);
        EXPECT_EQ(Privacy::classify(picture, false, &labeler, nullptr), c.flags);
    }
    // No labeler: checked, never child.
    EXPECT_EQ(Privacy::classify(picture, false, nullptr, nullptr), Privacy::checked);
}

TEST(Classification, ExplicitLevels) {
    const auto picture = solid(10, 20, 30);
    FakeLabeler child(PictureLabeler::Labels{{"baby", 0.9f}});
    // Four usable scores bring 32 in each of these cases. 128 joins where medium and high together
    // make at least 0.5, as 0.2 + 0.35 = 0.55 does, but not at 0.2 + 0.2 = 0.4. 64 appears only in
    // the case where high alone is 0.5.
    const struct {
        std::optional<std::vector<float>> scores; // neutral, low, medium, high
        std::uint8_t flags;
    } cases[] = {
        {std::vector<float>{0.5f, 0, 0, 0.5f}, 1 + 32 + 64 + 128},
        {std::vector<float>{0.45f, 0, 0.2f, 0.35f}, 1 + 32 + 128},
        {std::vector<float>{0.6f, 0, 0.2f, 0.2f}, 1 + 32},
        {std::vector<float>{0.1f, 0, 0.2f, 0.3f, 0.9f}, 1 + 32 + 128}, // extra values ignored
        {std::vector<float>{0.3f, 0.3f, 0.4f}, 1},                     // three scores: not checked
        {std::vector<float>{}, 1},
        {std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const auto model = fixed(c.scores);
        EXPECT_EQ(Privacy::classify(picture, true, nullptr, &model), c.flags);
        // The check switched off leaves the model out whatever it says.
        EXPECT_EQ(Privacy::classify(picture, false, nullptr, &model), 1);
        // The child bit comes from the labeler alone and is added to whatever the model yields,
        // even when its scores are unusable.
        EXPECT_EQ(Privacy::classify(picture, true, &child, &model), c.flags | 2);
    }
    EXPECT_EQ(Privacy::classify(picture, true, nullptr, nullptr), 1);
}

TEST(Classification, OnnxClassifierRuns) {
    auto model = NSFWModel::load(fixtures + "TinyLevels.onnx");
    ASSERT_TRUE(model);
    // The tiny model scores softmax(W . mean RGB + b); a pure blue picture
    // has mean (0, 0, 1).
    const float logits[4] = {0.1f, -0.2f, 3.3f, -2.0f};
    float sum = 0;
    // The exponentials add up to about 29.17, of which the third, exp(3.3), is about 27.11. Medium
    // thus scores about 0.93, which explains 32 + 128 below.
    for (float l : logits) sum += std::exp(l);
    const auto scores = model->scores(solid(0, 0, 255));
    ASSERT_TRUE(scores);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(scores->at(std::string(NSFWModel::labels[i])), std::exp(logits[i]) / sum, 1e-5);
    EXPECT_EQ(Privacy::classify(solid(0, 0, 255), true, nullptr, model.get()), 1 + 32 + 128);
    // A picture without pixels gives no scores.
    EXPECT_FALSE(model->scores(platform::Image{}));

    // A model with three outputs still loads; its scores are turned down only when classify uses
    // them, which leaves the checked bit alone.
    auto three = NSFWModel::load(fixtures + "TinyThreeScores.onnx");
    ASSERT_TRUE(three);
    EXPECT_EQ(Privacy::classify(solid(0, 0, 255), true, nullptr, three.get()), 1);
}

TEST(Classification, UnusableModelFilesAreRefused) {
    EXPECT_FALSE(NSFWModel::load("/nonexistent/NSFWLevel.onnx"));
    // The process id keeps test programs running at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("damaged-" + std::to_string(::getpid()) + ".onnx");
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the model is loaded.
    std::ofstream(path, std::ios::binary) << "not a model at all";
    EXPECT_FALSE(NSFWModel::load(path.string()));
    std::filesystem::remove(path);
}

TEST(Classification, ConcurrentCallersShareOneModel) {
    auto model = NSFWModel::load(fixtures + "TinyLevels.onnx");
    ASSERT_TRUE(model);
    const auto blue = solid(0, 0, 255, 64, 48);
    const auto want = Privacy::classify(blue, true, nullptr, model.get());
    std::atomic<int> wrong{0};
    {
        // The workers join when the vector leaves this block, so wrong is read only after all 4 *
        // 20 = 80 calls are done.
        std::vector<std::jthread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < 20; ++i)
                    if (Privacy::classify(blue, true, nullptr, model.get()) != want) ++wrong;
            });
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Classification, WithoutTheModelExplicitCheckStaysClear) {
    ::setenv("QUORVANE_RESOURCES", "/nonexistent", 1);
    if (NSFWModel::locate()) GTEST_SKIP() << "a model lies beside the test program";
    int loads = 0;
    // The maker runs at the first get, and its empty result is kept. That is why the last get
    // still finds nothing after the variable is cleared, with loads at 1.
    const vitrine::OnFirstUse<NSFWModel> model([&] {
        ++loads;
        return NSFWModel::loadInstalled();
    });
    EXPECT_EQ(model.get(), nullptr);
    EXPECT_EQ(Privacy::classify(solid(0, 0, 255), true, nullptr, model.get()), Privacy::checked);
    ::unsetenv("QUORVANE_RESOURCES");
    EXPECT_EQ(model.get(), nullptr); // never retried by its owner
    EXPECT_EQ(loads, 1);
}
