#include "VitrineCore/Thumbnails/ThumbnailDelivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vitrine;

namespace {

class ThumbnailDeliveryTest : public ::testing::Test {
protected:
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    std::vector<std::size_t> batches;
    std::vector<std::int64_t> failures;

    std::unique_ptr<ThumbnailDelivery> make() {
        auto d = std::make_unique<ThumbnailDelivery>(main);
        d->addReadyListener([this](const std::vector<ThumbnailDelivery::Thumb>& batch) { batches.push_back(batch.size()); });
        d->addFailedListener([this](std::int64_t key) { failures.push_back(key); });
        return d;
    }
    static ThumbnailDelivery::Thumb thumb(std::int64_t key) {
        return {key, std::make_shared<const platform::Image>(platform::Image::blank(1, 1, false))};
    }
};

TEST_F(ThumbnailDeliveryTest, OneTurnIsQueuedAtATimeAndLaterThumbnailsJoinIt) {
    auto d = make();
    d->setBatch(10);
    for (int k = 0; k < 15; ++k) d->ready(thumb(k));
    EXPECT_EQ(main.pendingCount(), 1u);
    // A turn hands over at most 10 and queues the next for the rest.
    ASSERT_EQ(main.runReady(), 2u);
    EXPECT_EQ(batches, (std::vector<std::size_t>{10, 5}));
    // Thumbnails that arrive while a turn is queued join it.
    for (int k = 0; k < 4; ++k) d->ready(thumb(100 + k));
    EXPECT_EQ(main.pendingCount(), 1u);
    main.runReady();
    EXPECT_EQ(batches, (std::vector<std::size_t>{10, 5, 4}));
    // The last turn left nothing scheduled: the next thumbnail queues a turn.
    d->ready(thumb(300));
    EXPECT_EQ(main.pendingCount(), 1u);
    d->setBatch(0); // counts as 1
    EXPECT_EQ(d->batch(), 1);
}

TEST_F(ThumbnailDeliveryTest, FailuresArriveInOrderAndNothingAfterTheEnd) {
    auto d = make();
    d->failed(7);
    d->failed(3);
    main.runReady();
    EXPECT_EQ(failures, (std::vector<std::int64_t>{7, 3}));
    d->ready(thumb(1));
    d->failed(9);
    d.reset();
    main.runReady();
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(failures, (std::vector<std::int64_t>{7, 3}));
}

} // namespace
