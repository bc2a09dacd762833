/*
 * Checks that a preview model takes its setting when it is built and starts no give-back task when
 * the preview downloaded nothing. Each model gets the same settings file and a callback that
 * counts tasks, so a changed setting shows only in models built afterwards.
 */
#include "Vitrine/Model/PreviewModel.h"

#include "Platform/Settings.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(PreviewModel, ReadsTheSettingOnceAndHasNothingToGiveBack) {
    testing_support::TempDir tmp;
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    testing::ThumbStack stack(tmp.path(), main);
    vitrine::ThumbnailService& thumbs = stack.thumbs;
    platform::Settings defaults(tmp / "defaults.json");
    int tasks = 0;
    const GiveBack count = [&](std::vector<vitrine::Item>) { ++tasks; };

    PreviewModel missing(thumbs, defaults, count);
    EXPECT_TRUE(missing.freeUp());
    // Text where a Boolean belongs counts as no setting, even though it says "no".
    defaults.setString("freeUpAfterPreview", "no");
    EXPECT_TRUE(PreviewModel(thumbs, defaults, count).freeUp()) << "not a Boolean reads as on";
    defaults.setBool("freeUpAfterPreview", false);
    EXPECT_FALSE(PreviewModel(thumbs, defaults, count).freeUp());
    EXPECT_TRUE(missing.freeUp()) << "a later change does not reach a model";

    vitrine::Item shown;
    shown.path = "/pics/a.png";
    missing.setItem(shown);
    PreviewPanel panel(missing);
    panel.follow(std::nullopt);
    EXPECT_EQ(panel.model().item(), shown) << "following does nothing";
    missing.freeUpPrevious(std::nullopt);
    // Clears the item. Like the call before it, this could start a task, so the counter is read
    // after both.
    missing.reset();
    EXPECT_FALSE(missing.item());
    EXPECT_EQ(tasks, 0) << "nothing was downloaded, so no task starts";
}

} // namespace
} // namespace quorvane
