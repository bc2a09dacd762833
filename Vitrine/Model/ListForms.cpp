#include "Vitrine/Model/ListForms.h"

#include "Platform/Parallel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace quorvane {

ThumbKeys::ThumbKeys(const std::vector<vitrine::Item>& items) : byPosition(items.size()) {
    // A path is hashed a byte at a time: a large list on a few threads.
    const std::size_t chunks = items.size() >= 20'000 ? 4 : 1;
    platform::parallelChunks(items.size(), chunks, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) byPosition[i] = items[i].thumbKey();
    });
}

std::vector<std::int64_t> ListForms::keysAt(std::span<const std::uint32_t> positions) const {
    if (keys_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
    std::shared_ptr<const ThumbKeys> made;
    try {
        made = keys_.get();
    } catch (...) {
        return {}; // the pool dropped it: the grid hashes the paths itself
    }
    const std::vector<std::int64_t>& keys = made->byPosition;
    if (std::ranges::any_of(positions, [&](std::uint32_t p) { return p >= keys.size(); }))
        throw std::out_of_range("a position outside the list");
    std::vector<std::int64_t> out(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) out[i] = keys[positions[i]];
    return out;
}

template <typename T>
ListForms::Part<T> ListForms::start(const std::shared_ptr<const std::vector<vitrine::Item>>& items,
                                    platform::WorkerPool& pool, std::shared_ptr<FirstParts> first) const {
    // Shared, as a pool task is copyable; a dropped task breaks the promise.
    auto made = std::make_shared<std::promise<std::shared_ptr<const T>>>();
    Part<T> part = made->get_future().share();
    pool.post([made, items, first, wanted = std::weak_ptr(wanted_)](std::stop_token) {
        // Forms that no one holds any more (a newer list came first) are not made.
        if (wanted.expired()) return;
        try {
            // A part that can share the list does not copy it.
            if constexpr (std::is_constructible_v<T, std::shared_ptr<const std::vector<vitrine::Item>>>)
                made->set_value(std::make_shared<const T>(items));
            else
                made->set_value(std::make_shared<const T>(*items));
        } catch (...) {
            made->set_exception(std::current_exception());
        }
        if (first) first->made();
    });
    return part;
}

void ListForms::FirstParts::made() {
    std::function<void()> next;
    {
        std::lock_guard guard(lock);
        if (--left > 0) return;
        next = std::move(then);
    }
    if (next) next();
}

std::shared_ptr<const std::vector<bool>> ListForms::allowed(const vitrine::WorkspaceFilter& filter) const {
    const vitrine::FilterList& list = filterList();
    std::lock_guard guard(verdicts_->lock);
    if (!verdicts_->filter || !(*verdicts_->filter == filter)) {
        verdicts_->allowed = std::make_shared<const std::vector<bool>>(filter.allows(list));
        verdicts_->filter = filter;
    }
    return verdicts_->allowed;
}

vitrine::Variants::Collapsed ListForms::collapse(std::span<const std::uint32_t> positions,
                                                const std::function<bool(std::uint32_t)>& prefer,
                                                std::shared_ptr<const void> preferences) const {
    const vitrine::Variants::Grouping& made = grouping();
    {
        std::lock_guard guard(lastCollapse_->lock);
        const LastCollapse& last = *lastCollapse_;
        if (last.collapsed && last.preferences == preferences)
            if (auto again = last.collapsed->reordered(positions)) return std::move(*again);
    }
    auto collapsed = made.collapse(positions, prefer);
    std::lock_guard guard(lastCollapse_->lock);
    lastCollapse_->collapsed = collapsed;
    lastCollapse_->preferences = std::move(preferences);
    return collapsed;
}

void ListForms::whenFirstPartsMade(std::function<void()> then) const {
    {
        std::lock_guard guard(first_->lock);
        if (first_->left > 0) {
            first_->then = std::move(then);
            return;
        }
    }
    then();
}

// The first result after a load waits for the grouping and the filter list;
// the keys (quick, and the first result's grid reads them), the ranks and the
// name index follow.
ListForms::ListForms(std::shared_ptr<const std::vector<vitrine::Item>> items, platform::WorkerPool& pool)
    : items_(std::move(items)), grouping_(start<vitrine::Variants::Grouping>(items_, pool, first_)),
      filterList_(start<vitrine::FilterList>(items_, pool, first_)), keys_(start<ThumbKeys>(items_, pool)),
      ranks_(start<vitrine::SortRanks>(items_, pool)), index_(start<vitrine::SearchIndex>(items_, pool)) {}

} // namespace quorvane
