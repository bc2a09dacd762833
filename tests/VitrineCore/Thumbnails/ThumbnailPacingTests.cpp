#include "VitrineCore/Thumbnails/ThumbnailPacing.h"

#include <gtest/gtest.h>

using namespace vitrine::pacing;
using State = platform::Power::State;

namespace {

TEST(ThumbnailPacing, WaitsByScrollingCloudWorkAndPower) {
    struct Case {
        Conditions c;
        double prefetch, psd, psdIgnoringPower, images;
    };
    const Case cases[] = {
        // Idle on mains, or with a power state that can't be read: go.
        {{false, false, State::mains}, 0, 0, 0, 0},
        {{false, false, State::unknown}, 0, 0, 0, 0},
        // The user scrolls, or wanted online-only thumbnails are still fetched.
        {{true, false, State::mains}, 0.25, 0.25, 0.25, 0.25},
        {{false, true, State::unknown}, 0.25, 0.25, 0.25, 0.25},
        // Battery and low power hold the PSD and image passes in 30 s steps;
        // the image pass still answers busy first, the PSD pass power first.
        {{false, false, State::battery}, 0, 30, 0, 30},
        {{false, false, State::lowPower}, 0, 30, 0, 30},
        {{true, false, State::lowPower}, 0.25, 30, 0.25, 0.25},
        {{false, true, State::battery}, 0.25, 30, 0.25, 0.25},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "scrolling " << k.c.scrolling << " busy " << k.c.cloudBusy << " power "
                                        << static_cast<int>(k.c.power));
        EXPECT_EQ(prefetchWait(k.c), k.prefetch);
        EXPECT_EQ(psdWait(k.c, false), k.psd);
        EXPECT_EQ(psdWait(k.c, true), k.psdIgnoringPower);
        EXPECT_EQ(imageWait(k.c), k.images);
    }
}

TEST(ThumbnailPacing, UpgradeSleepsInStepsUntilTheQuietTimeIsOver) {
    EXPECT_EQ(upgradeWait(0.6), 0.3);
    EXPECT_DOUBLE_EQ(upgradeWait(0.12), 0.12);
    EXPECT_EQ(upgradeWait(0), 0);
    EXPECT_EQ(upgradeWait(-5), 0);
}

TEST(ThumbnailPacing, SharpenTargetNeverEnlarges) {
    EXPECT_EQ(sharpenTarget(4000, 3000), (PixelSize{512, 384}));
    EXPECT_EQ(sharpenTarget(3000, 4000), (PixelSize{384, 512}));
    EXPECT_EQ(sharpenTarget(100, 50), (PixelSize{100, 50}));
    EXPECT_EQ(sharpenTarget(10000, 3), (PixelSize{512, 1})); // 0.15 raised to 1
    EXPECT_EQ(sharpenTarget(1025, 1000), (PixelSize{512, 500})); // 499.51 rounds up
    EXPECT_EQ(sharpenTarget(0, 0), (PixelSize{1, 1}));
}

TEST(ThumbnailPacing, ProgressShowsWhileAPassHasWorkLeft) {
    EXPECT_EQ(progress(Pass::psd, 3, 10), "Photoshop previews 3 of 10");
    EXPECT_EQ(progress(Pass::warm, 0, 1), "preparing thumbnails 0 of 1");
    EXPECT_EQ(progress(Pass::prefetch, 9, 10), "document previews 9 of 10");
    EXPECT_EQ(progress(Pass::images, 1, 2), "Drive photo previews 1 of 2");
    EXPECT_FALSE(progress(Pass::psd, 0, 0)); // backgroundPSD off: 0 of 0
    EXPECT_FALSE(progress(Pass::warm, 5, 5));
}

} // namespace
