/*
 * Checks how the background work is planned from a list of items and their cache entries: which
 * pictures need another look, and which count as present. `plan` gets the entries through a lookup
 * function, so a plain map takes the place of a cache and no picture is rendered.
 */
#include "VitrineCore/Thumbnails/BackgroundPasses.h"

#include "VitrineCore/Privacy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace vitrine;

namespace {

// The number goes into both path and size, so items with different numbers get different paths
// and, with them, separate map entries.
Item item(int n, Kind kind, bool cloud = false, const std::string& ext = "png") {
    Item it;
    it.path = "/p/" + std::to_string(n) + "." + ext;
    it.size = n;
    it.kind = kind;
    it.cloud = cloud;
    return it;
}

// The explicit-content check makes flags of only `checked` incomplete; the
// rest of the routing is shown through the service.
TEST(BackgroundPassPlan, WithTheExplicitCheckOnOnlyFullyCheckedPicturesAreLeftAlone) {
    constexpr std::uint8_t both = Privacy::checked | Privacy::nsfwChecked;
    const auto entry = [](std::uint8_t status, std::uint8_t flags) {
        ThumbCache::Entry e;
        e.status = status;
        // The colour code is the same everywhere, so the cases differ only in status, flags and
        // the item itself.
        e.colors = 1;
        e.flags = flags;
        return e;
    };
    const Item checkedPhoto = item(1, Kind::image), bothPhoto = item(2, Kind::video),
               checkedDesign = item(3, Kind::design, false, "psd"), evictedPhoto = item(4, Kind::image),
               evictedCloud = item(5, Kind::image, true), okCloud = item(6, Kind::image, true);
    const std::map<std::int64_t, ThumbCache::Entry> entries{
        {checkedPhoto.thumbKey(), entry(ThumbCache::ok, Privacy::checked)},
        {bothPhoto.thumbKey(), entry(ThumbCache::ok, both)},
        {checkedDesign.thumbKey(), entry(ThumbCache::ok, 0)},
        {evictedPhoto.thumbKey(), entry(ThumbCache::evicted, Privacy::checked)},
        {evictedCloud.thumbKey(), entry(ThumbCache::evicted, 0)},
        {okCloud.thumbKey(), entry(ThumbCache::ok, both)},
    };
    const auto entryOf = [&](std::int64_t key) -> std::optional<ThumbCache::Entry> {
        const auto found = entries.find(key);
        return found == entries.end() ? std::nullopt : std::optional(found->second);
    };
    const std::vector<Item> all{checkedPhoto, bothPhoto, checkedDesign, evictedPhoto, evictedCloud, okCloud};
    const auto paths = [](const std::vector<Item>& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i.path);
        return out;
    };

    const auto on = BackgroundPasses::plan(all, entryOf, false, true);
    // Picture 1 lacks the second check and picture 4 is evicted. The design stays out although its
    // flags are 0, and so does the evicted picture 5, which is online-only.
    EXPECT_EQ(paths(on.warm), paths({checkedPhoto, evictedPhoto}));
    EXPECT_TRUE(on.images.empty()); // an entry of any status keeps online-only pictures out
    // Exactly the entries with status ok, in the order of the items.
    EXPECT_EQ(on.present, (std::vector<std::int64_t>{checkedPhoto.thumbKey(), bothPhoto.thumbKey(),
                                                     checkedDesign.thumbKey(), okCloud.thumbKey()}));
    // With the explicit check off, `checked` alone is enough, even for the evicted picture 4.
    EXPECT_TRUE(BackgroundPasses::plan(all, entryOf, false, false).warm.empty());
}

} // namespace
