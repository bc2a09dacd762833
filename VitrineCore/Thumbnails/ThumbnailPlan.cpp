/*
 * Merges the requesters' lists into one plan, then sorts its items into the disk, local and cloud
 * queues, keeping their order.
 */
#include "VitrineCore/Thumbnails/ThumbnailPlan.h"

#include <utility>

namespace vitrine {

std::vector<Item> Wants::replace(const std::string& source, std::vector<Item> items) {
    by_[source] = std::move(items);
    std::vector<Item> plan;
    for (const std::string_view name : {"panel", "main"})
        if (const auto it = by_.find(name); it != by_.end()) plan.insert(plan.end(), it->second.begin(), it->second.end());
    return plan;
}

OnDemandPlan planOnDemand(std::vector<Item> plan, const std::vector<std::int64_t>& keys,
                          const std::vector<std::optional<ThumbCache::Status>>& entries,
                          const std::function<bool(std::int64_t key)>& skip, const FailureMemory& failures,
                          const PlanTime& time) {
    OnDemandPlan out;
    // The three lists run in parallel: keys and entries must be at least as long as plan.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::int64_t key = keys[i];
        Item& item = plan[i];
        if (skip(key)) continue;
        if (const auto& e = entries[i]) {
            // Tested before the failure memory, so an earlier failure cannot hide a stored
            // thumbnail.
            if (e->status == ThumbCache::ok) {
                out.disk.push_back(std::move(item));
                continue;
            }
            // A recorded failure that is no longer kept falls through, and the item may be
            // rendered again unless the failure memory blocks it.
            if (e->status == ThumbCache::none && FailureMemory::keeps(e->at, time.unixSeconds, time.launched, item.cloud))
                continue;
        }
        if (failures.blocks(key, time.reference)) continue;
        (item.cloud ? out.cloud : out.local).push_back(std::move(item));
    }
    return out;
}

} // namespace vitrine
