// What the filter runs read of one list of all items, made once per list as
// the model takes it: the name index, the format grouping, the workspace
// filter's list, the sort ranks and the items' thumbnail keys. Each part is made by a task of its own,
// so a run waits only for the parts it uses.
#pragma once

#include "Platform/Dispatch.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/Variants.h"
#include "VitrineCore/Workspace.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quorvane {

// The thumbnail key of every item of a list, by position.
struct ThumbKeys {
    explicit ThumbKeys(const std::vector<vitrine::Item>& items);
    std::vector<std::int64_t> byPosition;
};

class ListForms {
public:
    // Starts making every part on `pool`. The parts' tasks wait for nothing,
    // so a task of another pool may wait for them.
    ListForms(std::shared_ptr<const std::vector<vitrine::Item>> items, platform::WorkerPool& pool);

    const std::vector<vitrine::Item>& items() const { return *items_; }
    // The same list, held shared, for results that read it in place.
    const std::shared_ptr<const std::vector<vitrine::Item>>& list() const { return items_; }

    // Each waits until its part is made, from any thread, and rethrows what
    // making it threw (std::future_error when the pool dropped its task).
    const vitrine::SearchIndex& index() const { return *index_.get(); }
    const vitrine::Variants::Grouping& grouping() const { return *grouping_.get(); }
    const vitrine::FilterList& filterList() const { return *filterList_.get(); }
    const vitrine::SortRanks& ranks() const { return *ranks_.get(); }

    // The thumbnail keys of the items at `positions`, in that order, for a
    // grid that would hash every path again; empty while the keys are not
    // made yet (never waits). Throws std::out_of_range for a position past
    // the list's end.
    std::vector<std::int64_t> keysAt(std::span<const std::uint32_t> positions) const;

    // The filter's verdict for every item by position, from one pass over
    // the filter list; the last filter's verdicts are kept, so runs that
    // change no part of the workspace test reuse them. Waits as filterList().
    std::shared_ptr<const std::vector<bool>> allowed(const vitrine::WorkspaceFilter& filter) const;

    // The formats of one design collapsed at `positions`, as
    // grouping().collapse(); `prefer` answers from `preferences` alone, so
    // the same object means the same answers. The last collapse is kept: a
    // run over the same positions in another order with the same
    // preferences (a sort change) only reorders it. Waits as grouping().
    vitrine::Variants::Collapsed collapse(std::span<const std::uint32_t> positions,
                                          const std::function<bool(std::uint32_t)>& prefer,
                                          std::shared_ptr<const void> preferences) const;

    // Calls `then` once the grouping and the filter list (what the first
    // result waits for) are made or failed: at once when they are, else on
    // the pool's thread. Never called for parts the pool did not make.
    void whenFirstPartsMade(std::function<void()> then) const;

private:
    // How many of the first parts are still being made, and what then follows.
    struct FirstParts {
        std::mutex lock;
        int left = 2;
        std::function<void()> then;
        void made();
    };
    template <typename T> using Part = std::shared_future<std::shared_ptr<const T>>;
    template <typename T>
    Part<T> start(const std::shared_ptr<const std::vector<vitrine::Item>>& items, platform::WorkerPool& pool,
                  std::shared_ptr<FirstParts> first = nullptr) const;

    std::shared_ptr<const std::vector<vitrine::Item>> items_;
    // Alive as long as these forms: a part not started by then is not made.
    std::shared_ptr<const bool> wanted_ = std::make_shared<const bool>(true);
    std::shared_ptr<FirstParts> first_ = std::make_shared<FirstParts>();
    struct Verdicts {
        std::mutex lock;
        std::optional<vitrine::WorkspaceFilter> filter;
        std::shared_ptr<const std::vector<bool>> allowed;
    };
    std::unique_ptr<Verdicts> verdicts_ = std::make_unique<Verdicts>();
    struct LastCollapse {
        std::mutex lock;
        std::optional<vitrine::Variants::Collapsed> collapsed;
        std::shared_ptr<const void> preferences; // held, so its address names it
    };
    std::unique_ptr<LastCollapse> lastCollapse_ = std::make_unique<LastCollapse>();
    // Posted in this order.
    Part<vitrine::Variants::Grouping> grouping_;
    Part<vitrine::FilterList> filterList_;
    Part<ThumbKeys> keys_;
    Part<vitrine::SortRanks> ranks_;
    Part<vitrine::SearchIndex> index_;
};

} // namespace quorvane
