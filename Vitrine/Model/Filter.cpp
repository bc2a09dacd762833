// The filter runs, the only writer of the main grid's items: each run takes
// copies of the filter state on the main thread, waits while the user types,
// searches or filters on the user-initiated pool, and reaches the grid only
// while it is the newest run.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Text.h"
#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Variants.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>

namespace quorvane {

using namespace std::chrono_literals;
using vitrine::Item;
using vitrine::MetaMap;

// What a run works on, captured on the main thread.
struct AppModel::FilterRun {
    std::int64_t generation = 0;
    // The item list it was captured over.
    std::int64_t list = 0;
    bool immediate = false;
    std::shared_ptr<const Items> items;
    // Trimmed of spaces and tabs; empty for no query.
    std::string query;
    KindSet kinds;
    ItemTest extra;
    vitrine::Sorting sort = vitrine::Sorting::newest;
    bool grouping = false;
    // The metadata, only when the rating order or grouping needs it.
    std::shared_ptr<const MetaMap> meta;
    // Over `items`; none when the run must build it.
    std::shared_ptr<const vitrine::SearchIndex> index;
    const vitrine::ContentIndex* content = nullptr;
    vitrine::ContentIndex::Words text;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

struct AppModel::FilterResult {
    std::int64_t generation = 0;
    std::int64_t list = 0;
    bool immediate = false;
    Items shown;
    VariantMembers variants;
    HiddenUnder hiddenUnder;
    // The name index the run built, for the model to keep.
    std::shared_ptr<const vitrine::SearchIndex> built;
};

namespace {

std::string trimmedQuery(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Formats of one design shown as one item; a rated or tagged file leads its group.
vitrine::Variants::Grouped collapseFormats(const Items& list, const MetaMap& meta) {
    return vitrine::Variants::collapse(list, [&meta](const Item& item) {
        const auto found = meta.find(item.path);
        return found != meta.end() && (found->second.rating >= 1 || !found->second.tags.empty());
    });
}

} // namespace

// ---- The run

void AppModel::applyFilter(bool immediate) {
    // A change while a scope's first run is out replaces that run: waiting
    // would leave the emptied grid blank for longer.
    immediate = immediate || scoping_;
    if (filterTask_) main_.cancel(*filterTask_);
    filterTask_.reset();
    if (filterCancelled_) filterCancelled_->store(true);

    FilterRun run = captureFilter(immediate);
    filterCancelled_ = run.cancelled;
    const auto wait = immediate ? 0ms : run.query.empty() ? 80ms : 160ms;
    auto launch = [this, run = std::move(run)]() mutable {
        userWork_.post([this, run = std::move(run)](std::stop_token stop) {
            if (auto result = runFilter(run, stop))
                main_.post([this, result = std::move(*result)]() mutable { applyFilterResult(std::move(result)); });
        });
    };
    if (immediate) {
        launch();
        return;
    }
    filterTask_ = main_.postAfter(wait, [this, launch = std::move(launch)]() mutable {
        filterTask_.reset();
        launch();
    });
}

// On the pool; none when the run was cancelled on the way.
std::optional<AppModel::FilterResult> AppModel::runFilter(const FilterRun& run, std::stop_token stop) const {
    const auto stopped = [&] { return run.cancelled->load() || stop.stop_requested(); };
    if (stopped()) return std::nullopt;

    FilterResult result;
    result.generation = run.generation;
    result.list = run.list;
    result.immediate = run.immediate;
    std::shared_ptr<const vitrine::SearchIndex> index = run.index;
    if (!index) index = result.built = std::make_shared<const vitrine::SearchIndex>(*run.items);

    const auto start = std::chrono::steady_clock::now();
    // The metadata is there for the rating order.
    const auto rating = [&](const std::string& path) {
        if (!run.meta) return 0;
        const auto found = run.meta->find(path);
        return found == run.meta->end() ? 0 : static_cast<int>(found->second.rating);
    };
    const auto sorted = [&](const Items& list) { return vitrine::sortings::apply(run.sort, list, rating); };

    Items list;
    if (!run.query.empty()) {
        const auto found = vitrine::ContentSearch::run(*index, run.content, run.text, run.query, run.kinds, run.extra);
        if (stopped()) return std::nullopt;
        list = sorted(found.byName);
        for (const Items& more : {sorted(found.byText), found.byLook, sorted(found.byFolder)})
            list.insert(list.end(), more.begin(), more.end());
        print("search '" + run.query + "': " + std::to_string(found.byName.size()) + " by name, " +
              std::to_string(found.byText.size()) + " by words in the image, " + std::to_string(found.byLook.size()) +
              " by look, " + std::to_string(found.byFolder.size()) + " by folder, " + platform::fixed(found.ms, 0) +
              " ms (names " + platform::fixed(found.nameMs, 0) + " ms)");
    } else {
        list = sorted(index->filter({}, run.kinds, run.extra));
    }
    if (stopped()) return std::nullopt;

    if (run.grouping) {
        auto grouped = collapseFormats(list, *run.meta);
        result.shown = std::move(grouped.shown);
        result.variants = std::move(grouped.members);
        result.hiddenUnder = std::move(grouped.hiddenUnder);
    } else {
        result.shown = std::move(list);
    }
    if (stopped()) return std::nullopt;

    if (run.sort != vitrine::Sorting::newest)
        print("sort " + std::string(vitrine::sortings::label(run.sort)) + ": " + std::to_string(result.shown.size()) +
              " items in " + platform::fixed(msSince(start), 0) + " ms");
    return result;
}

AppModel::FilterRun AppModel::captureFilter(bool immediate) {
    FilterRun run;
    run.generation = ++filterGen_;
    run.list = listGeneration_;
    run.immediate = immediate;
    run.items = allItems_;
    run.query = trimmedQuery(query_);
    run.kinds = kinds_;
    run.extra = extraFilter();
    run.sort = stored_.sort;
    run.grouping = stored_.groupFormats && stored_.displayMode != GridLayout::Mode::list && !collection_;
    if (run.grouping || run.sort == vitrine::Sorting::rating) run.meta = std::make_shared<const MetaMap>(meta_);
    if (indexBuilt_) run.index = search_;
    if (!run.query.empty() && stored_.contentSearch && thumbs_->content()) {
        run.content = thumbs_->content();
        run.text = run.content->textSnapshot();
    }
    run.cancelled = std::make_shared<std::atomic<bool>>(false);
    return run;
}

void AppModel::applyFilterResult(FilterResult result) {
    // Only an index over the list shown now is kept: an older list of the
    // same length may hold other paths.
    if (result.built && result.list == listGeneration_) {
        search_ = std::move(result.built);
        indexBuilt_ = true;
    }
    if (result.generation != filterGen_) return;
    grid_->setItems(std::move(result.shown), std::move(result.variants), std::move(result.hiddenUnder));
    scoping_ = false;
    // A file being revealed stays in view.
    const bool revealed = pendingReveal_ && grid_->select(*pendingReveal_, true);
    if (revealed) pendingReveal_.reset();
    if (!result.immediate && !revealed) grid_->scrollToTop();
    refreshStatus();
}

// ---- Predicates

ItemTest AppModel::extraFilter() const {
    const std::optional<std::int64_t> cutoff = dateRanges::cutoff(date_, clock_.wallNow());

    std::uint16_t colorBits = 0;
    for (const vitrine::ColorName c : colors_) colorBits |= vitrine::colorNames::bit(c);
    std::shared_ptr<const std::unordered_map<std::int64_t, std::uint16_t>> masks;
    if (colorBits != 0) masks = std::make_shared<const std::unordered_map<std::int64_t, std::uint16_t>>(cache_->colorSnapshot());

    const int minRating = minRating_;
    const auto tags = std::make_shared<const PathSet>(tags_);
    std::shared_ptr<const MetaMap> meta;
    if (minRating > 0 || !tags_.empty()) meta = std::make_shared<const MetaMap>(meta_);

    const auto workspace = std::make_shared<const vitrine::WorkspaceFilter>(workspaceFilter(std::nullopt, false));
    const std::optional<std::string> prefix = folder_ ? std::optional(*folder_ + "/") : std::nullopt;

    std::shared_ptr<const std::unordered_set<std::string>> members;
    if (collection_) {
        const auto open = std::ranges::find(collections_, *collection_, &vitrine::FileCollection::id);
        if (open != collections_.end())
            members = std::make_shared<const std::unordered_set<std::string>>(open->paths.begin(), open->paths.end());
    }

    return [=](const Item& item) {
        if (prefix && !item.path.starts_with(*prefix)) return false;
        if (members && !members->contains(item.path)) return false;
        if (cutoff && item.mtime < *cutoff) return false;
        if (!workspace->allows(item)) return false;
        if (masks) {
            const auto mask = masks->find(item.thumbKey());
            if (mask == masks->end() || (mask->second & colorBits) == 0) return false;
        }
        if (minRating < 1 && tags->empty()) return true;
        const auto found = meta->find(item.path);
        if (found == meta->end() || found->second.rating < minRating) return false;
        const auto& own = found->second.tags;
        return std::ranges::all_of(*tags, [&](const std::string& tag) { return std::ranges::find(own, tag) != own.end(); });
    };
}

vitrine::WorkspaceFilter AppModel::workspaceFilter(const std::optional<vitrine::Workspace>& workspace,
                                                   bool ignoringDisabled) const {
    const vitrine::Workspace& shown = workspace ? *workspace : stored_.spaces.current();
    std::vector<std::string> disabled;
    if (!ignoringDisabled) disabled.assign(stored_.disabledRoots.begin(), stored_.disabledRoots.end());
    return vitrine::WorkspaceFilter(shown, homeRules(), disabled, cache_->flagged(vitrine::Privacy::child),
                                    shown.hideNSFW ? cache_->flagged(vitrine::Privacy::nsfw)
                                                   : std::unordered_set<std::int64_t>{});
}

ItemTest AppModel::privacyFilter() const {
    auto filter = std::make_shared<const vitrine::WorkspaceFilter>(workspaceFilter(std::nullopt, false));
    return [filter](const Item& item) { return filter->allows(item); };
}

void AppModel::similarCandidates(std::function<void(ItemsByKey)> done) {
    offMain(
        [items = allItems_, allowed = privacyFilter()] {
            ItemsByKey byKey;
            for (const Item& item : *items)
                if (allowed(item)) byKey.insert_or_assign(item.thumbKey(), item);
            return byKey;
        },
        std::move(done));
}

} // namespace quorvane
