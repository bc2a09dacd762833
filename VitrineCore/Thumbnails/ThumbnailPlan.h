// Planning what the grids want: the items of the mini panel and the main
// window, in that order, routed to the three on-demand queues by what the
// thumb table and the failure memory say of them.
#pragma once

#include "VitrineCore/Model.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/FailureMemory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vitrine {

// What each requester wants now; not locked.
class Wants {
public:
    // Replaces what `source` wants and answers the plan: the "panel" list
    // followed by the "main" list. Lists of other sources are kept, never planned.
    std::vector<Item> replace(const std::string& source, std::vector<Item> items);

private:
    std::map<std::string, std::vector<Item>, std::less<>> by_;
};

struct OnDemandPlan {
    std::vector<Item> disk;  // a thumbnail is on disk
    std::vector<Item> local; // to render, on this computer
    std::vector<Item> cloud; // to render, online-only
};

// The clocks a plan reads once.
struct PlanTime {
    double reference = 0;      // seconds of the reference clock, for the failure memory
    std::int32_t unixSeconds = 0; // low 32 bits of Unix seconds, as the thumb table keeps them
    std::int32_t launched = 0; // when the service started, the same way
};

// Routes the plan in its order. `keys` and `entries` are the items' keys and
// thumb-table statuses; `skip` tells the keys being worked on or already in
// memory. A present thumbnail goes to disk whatever failed before; a failure
// the table keeps or the memory blocks leaves the item out.
OnDemandPlan planOnDemand(std::vector<Item> plan, const std::vector<std::int64_t>& keys,
                          const std::vector<std::optional<ThumbCache::Status>>& entries,
                          const std::function<bool(std::int64_t key)>& skip, const FailureMemory& failures,
                          const PlanTime& time);

} // namespace vitrine
