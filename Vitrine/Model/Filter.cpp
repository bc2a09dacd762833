// The filter runs, the only writer of the main grid's items: each run takes
// copies of the filter state on the main thread, waits while the user types,
// searches or filters on the user-initiated pool, and reaches the grid only
// while it is the newest run.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Memory.h"
#include "Platform/Parallel.h"
#include "Platform/Text.h"
#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Model/ListForms.h"
#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Variants.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <unordered_set>
#include <utility>

namespace quorvane {

using namespace std::chrono_literals;
using vitrine::Item;
using vitrine::MetaMap;

// The tests of extraFilter(), captured on the main thread; asked of one
// item, or by a run of every item of a list at once.
struct AppModel::ExtraTest {
    std::optional<std::string> prefix;
    // The open collection's paths; none when no collection is open or it is gone.
    std::optional<std::unordered_set<std::string>> members;
    std::optional<std::int64_t> cutoff;
    std::optional<std::int64_t> until;
    vitrine::WorkspaceFilter workspace;
    std::uint16_t colorBits = 0;
    std::unordered_map<std::int64_t, std::uint16_t> masks;
    int minRating = 0;
    PathSet tags;
    // Only when the rating or a tag is tested.
    std::shared_ptr<const MetaMap> meta;

    // Every test in its order; `allowed` gives the workspace's verdict.
    template <typename Allowed> bool passes(const Item& item, const Allowed& allowed) const {
        if (prefix && !item.path.starts_with(*prefix)) return false;
        if (members && !members->contains(item.path)) return false;
        if (cutoff && item.mtime < *cutoff) return false;
        if (until && item.mtime > *until) return false;
        if (!allowed()) return false;
        if (colorBits != 0) {
            const auto mask = masks.find(item.thumbKey());
            if (mask == masks.end() || (mask->second & colorBits) == 0) return false;
        }
        if (minRating < 1 && tags.empty()) return true;
        const auto found = meta->find(item.path);
        if (found == meta->end() || found->second.rating < minRating) return false;
        const auto& own = found->second.tags;
        return std::ranges::all_of(tags, [&](const std::string& tag) { return std::ranges::find(own, tag) != own.end(); });
    }

    bool operator()(const Item& item) const {
        return passes(item, [&] { return workspace.allows(item); });
    }

    // Whether any test but the workspace's reads the item.
    bool testsItems() const {
        return prefix || members || cutoff || until || colorBits != 0 || minRating >= 1 || !tags.empty();
    }

    // The verdict for each item of the list, by position, the workspace's
    // from the list's forms.
    std::vector<std::uint8_t> byPosition(const ListForms& forms) const {
        const Items& items = forms.items();
        const std::shared_ptr<const std::vector<bool>> allowed = forms.allowed(workspace);
        std::vector<std::uint8_t> out(items.size(), 0);
        // The workspace's verdicts alone: one pass, no item read.
        if (!testsItems()) {
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*allowed)[i];
            return out;
        }
        platform::parallelChunks(items.size(), 8, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) out[i] = passes(items[i], [&] { return (*allowed)[i]; });
        });
        return out;
    }
};

// Whether a file leads its format group (it is rated or tagged), by list
// position, answered from one metadata snapshot: runs over the same list ask
// it of mostly the same files, and each lookup of a path costs a hash of it.
struct AppModel::Leads {
    Leads(const std::shared_ptr<const ListForms>& forms, std::shared_ptr<const MetaMap> meta)
        : forms(forms), meta(std::move(meta)), known(forms->items().size()) {}

    // `items` is the list's, which the caller holds.
    bool of(std::uint32_t position, const Items& items) {
        enum : std::uint8_t { notAsked, no, yes };
        std::atomic<std::uint8_t>& answer = known[position];
        if (const std::uint8_t k = answer.load(std::memory_order_relaxed); k != notAsked) return k == yes;
        const auto found = meta->find(items[position].path);
        const bool leads = found != meta->end() && (found->second.rating >= 1 || !found->second.tags.empty());
        answer.store(leads ? yes : no, std::memory_order_relaxed);
        return leads;
    }
    bool answersFor(const std::shared_ptr<const ListForms>& list,
                    const std::shared_ptr<const MetaMap>& snapshot) const {
        return forms.lock() == list && meta == snapshot;
    }

    // Weak: a stale list is never mistaken for a new one at its address.
    std::weak_ptr<const ListForms> forms;
    std::shared_ptr<const MetaMap> meta;
    std::vector<std::atomic<std::uint8_t>> known;
};

// What a run works on, captured on the main thread.
struct AppModel::FilterRun {
    std::int64_t generation = 0;
    bool immediate = false;
    // The list of all items, with what is made once for it.
    std::shared_ptr<const ListForms> forms;
    // Trimmed of spaces and tabs; empty for no query.
    std::string query;
    KindSet kinds;
    std::shared_ptr<const ExtraTest> extra;
    vitrine::Sorting sort = vitrine::Sorting::newest;
    bool grouping = false;
    // The metadata, only when the rating order or grouping needs it.
    std::shared_ptr<const MetaMap> meta;
    // Only when grouping.
    std::shared_ptr<Leads> leads;
    const vitrine::ContentIndex* content = nullptr;
    vitrine::ContentIndex::Words text;
    // For a masonry: the stored shapes, read by the run and not by the grid.
    const vitrine::ThumbCache* shapes = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

struct AppModel::FilterResult {
    std::int64_t generation = 0;
    bool immediate = false;
    // Read in place in the run's list: handing it to the grid copies no item.
    ShownItems shown;
    ShownShapes shapes;
    VariantMembers variants;
    HiddenUnder hiddenUnder;
};

namespace {

using Positions = std::vector<std::uint32_t>;

std::string trimmedQuery(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// ---- The run

void AppModel::applyFilter(bool immediate) {
    // A change while a scope's first run is out replaces that run without
    // the wait: waiting would leave the emptied grid blank for longer. It
    // still scrolls to the top as any run that is not immediate does.
    const bool now = immediate || scoping_;
    if (filterTask_) main_.cancel(*filterTask_);
    filterTask_.reset();
    if (filterCancelled_) filterCancelled_->store(true);

    FilterRun run = captureFilter(immediate);
    filterCancelled_ = run.cancelled;
    const auto wait = now ? 0ms : run.query.empty() ? 80ms : 160ms;
    auto launch = [this, run = std::move(run)]() mutable {
        userWork_.post([this, run = std::move(run)](std::stop_token stop) {
            if (auto result = runFilter(run, stop))
                main_.post([this, result = std::move(*result)]() mutable { applyFilterResult(std::move(result)); });
        });
    };
    if (now) {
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
    result.immediate = run.immediate;
    const ListForms& forms = *run.forms;
    const Items& items = forms.items();

    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> allowed = run.extra->byPosition(forms);
    // The metadata is there for the rating order.
    const auto rating = [&](std::uint32_t position) {
        if (!run.meta) return 0;
        const auto found = run.meta->find(items[position].path);
        return found == run.meta->end() ? 0 : static_cast<int>(found->second.rating);
    };
    // The newest order is the list's own and needs no ranks.
    const auto sorted = [&](const Positions& list) {
        return run.sort == vitrine::Sorting::newest ? list : forms.ranks().apply(run.sort, list, rating);
    };

    Positions list;
    if (!run.query.empty()) {
        const auto found = vitrine::ContentSearch::runSlots(forms.index(), run.content, run.text, run.query, run.kinds,
                                                            [&](std::size_t slot) { return allowed[slot] != 0; });
        if (stopped()) return std::nullopt;
        list = sorted(found.byName);
        for (const Positions& more : {sorted(found.byText), found.byLook, sorted(found.byFolder)})
            list.insert(list.end(), more.begin(), more.end());
        print("search '" + run.query + "': " + std::to_string(found.byName.size()) + " by name, " +
              std::to_string(found.byText.size()) + " by words in the image, " + std::to_string(found.byLook.size()) +
              " by look, " + std::to_string(found.byFolder.size()) + " by folder, " + platform::fixed(found.ms, 0) +
              " ms (names " + platform::fixed(found.nameMs, 0) + " ms)");
    } else {
        // Every item passes an empty query's word test: no name index needed.
        const bool kindTest = !run.kinds.empty() && run.kinds.size() < vitrine::kinds::allCases.size();
        std::uint32_t kindBits = 0;
        for (const vitrine::Kind kind : run.kinds) kindBits |= 1u << vitrine::kinds::rawValue(kind);
        for (std::uint32_t p = 0; p < items.size(); ++p)
            if (allowed[p] && (!kindTest || (kindBits >> vitrine::kinds::rawValue(items[p].kind) & 1u)))
                list.push_back(p);
        list = sorted(list);
    }
    if (stopped()) return std::nullopt;

    if (run.grouping) {
        // Formats of one design shown as one item; a rated or tagged file leads its group.
        auto collapsed = forms.collapse(
            list, [&](std::uint32_t position) { return run.leads->of(position, items); }, run.meta);
        auto grouped = collapsed.grouped(items, false);
        result.shapes.keys = forms.keysAt(collapsed.shown);
        result.shown = ShownItems(forms.list(), std::move(collapsed.shown));
        result.variants = std::move(grouped.members);
        result.hiddenUnder = std::move(grouped.hiddenUnder);
    } else {
        result.shapes.keys = forms.keysAt(list);
        result.shown = ShownItems(forms.list(), std::move(list));
    }
    if (run.shapes && result.shapes.keys.size() == result.shown.size())
        result.shapes.codes = StoredShapes(run.shapes->sharedAspects()).codesOf(result.shapes.keys);
    if (stopped()) return std::nullopt;

    if (run.sort != vitrine::Sorting::newest)
        print("sort " + std::string(vitrine::sortings::label(run.sort)) + ": " + std::to_string(result.shown.size()) +
              " items in " + platform::fixed(msSince(start), 0) + " ms");
    return result;
}

std::shared_ptr<const MetaMap> AppModel::metaSnapshot() const {
    if (!metaSnapshot_) metaSnapshot_ = std::make_shared<const MetaMap>(userData_.meta_);
    return metaSnapshot_;
}

AppModel::FilterRun AppModel::captureFilter(bool immediate) {
    FilterRun run;
    run.generation = ++filterGen_;
    run.immediate = immediate;
    // Before the load: the forms of the empty list.
    if (!forms_) forms_ = std::make_shared<const ListForms>(allItems_, listWork_);
    run.forms = forms_;
    run.query = trimmedQuery(filters_.query_);
    run.kinds = filters_.kinds_;
    run.sort = filters_.sort_;
    run.grouping = display_.groupFormats_ && display_.displayMode_ != GridLayout::Mode::list && !filters_.collection_;
    // One snapshot of the metadata for every part of the run that reads it.
    const bool ordersOrGroups = run.grouping || run.sort == vitrine::Sorting::rating;
    std::shared_ptr<const MetaMap> meta;
    if (ordersOrGroups || filters_.minRating_ > 0 || !filters_.tags_.empty()) meta = metaSnapshot();
    if (ordersOrGroups) run.meta = meta;
    if (run.grouping) {
        if (!leads_ || !leads_->answersFor(forms_, meta)) leads_ = std::make_shared<Leads>(forms_, meta);
        run.leads = leads_;
    }
    run.extra = extraTest(meta);
    if (!run.query.empty() && filters_.contentSearch_ && thumbs_->content()) {
        run.content = thumbs_->content();
        run.text = run.content->textSnapshot();
    }
    if (display_.displayMode_ == GridLayout::Mode::masonry) run.shapes = cache_.get();
    run.cancelled = std::make_shared<std::atomic<bool>>(false);
    return run;
}

void AppModel::applyFilterResult(FilterResult result) {
    if (result.generation != filterGen_) return;
    grid_->setShown(std::move(result.shown), std::move(result.shapes), std::move(result.variants),
                    std::move(result.hiddenUnder));
    scoping_ = false;
    // A file being revealed stays in view.
    const bool revealed = navigation_.pendingReveal_ && grid_->select(*navigation_.pendingReveal_, true);
    if (revealed) navigation_.pendingReveal_.reset();
    if (!result.immediate && !revealed) grid_->scrollToTop();
    refreshStatus();
    // The warm pass plans over every item: off the main thread, so the
    // grid's first paint does not wait for it.
    if (std::exchange(warmPending_, false))
        userWork_.post([this, items = allItems_](std::stop_token) {
            // The plan counts the explicit-content check as done or not by the model's answer.
            thumbs_->setNsfwCheck(nsfwReady());
            thumbs_->warm(*items);
            // The load's and the first run's interim copies are gone by now.
            platform::memory::trim();
        });
}

// ---- Predicates

ItemTest AppModel::extraFilter() const {
    return [test = extraTest()](const Item& item) { return (*test)(item); };
}

std::shared_ptr<const AppModel::ExtraTest> AppModel::extraTest(std::shared_ptr<const MetaMap> meta) const {
    std::optional<std::unordered_set<std::string>> members;
    if (filters_.collection_) {
        const auto open =
            std::ranges::find(userData_.collections_, *filters_.collection_, &vitrine::FileCollection::id);
        if (open != userData_.collections_.end()) members.emplace(open->paths.begin(), open->paths.end());
    }
    std::uint16_t colorBits = 0;
    for (const vitrine::ColorName c : filters_.colors_) colorBits |= vitrine::colorNames::bit(c);
    const bool metaTested = filters_.minRating_ > 0 || !filters_.tags_.empty();
    if (metaTested && !meta) meta = metaSnapshot();
    const auto now = clock_.wallNow();
    return std::make_shared<const ExtraTest>(ExtraTest{
        .prefix = filters_.folder_ ? std::optional(*filters_.folder_ + "/") : std::nullopt,
        .members = std::move(members),
        .cutoff = dateRanges::cutoff(filters_.date_, now),
        .until = dateRanges::end(filters_.date_, now),
        .workspace = workspaceFilter(std::nullopt, false),
        .colorBits = colorBits,
        .masks = colorBits != 0 ? cache_->colorSnapshot() : std::unordered_map<std::int64_t, std::uint16_t>{},
        .minRating = filters_.minRating_,
        .tags = filters_.tags_,
        .meta = metaTested ? std::move(meta) : nullptr,
    });
}

vitrine::WorkspaceFilter AppModel::workspaceFilter(const std::optional<vitrine::Workspace>& workspace,
                                                   bool ignoringDisabled) const {
    const vitrine::Workspace& shown = workspace ? *workspace : scope_.spaces_.current();
    std::vector<std::string> disabled;
    if (!ignoringDisabled) disabled.assign(scope_.disabledRoots_.begin(), scope_.disabledRoots_.end());
    return vitrine::WorkspaceFilter(shown, homeRules(), disabled, cache_->flagged(vitrine::Privacy::child),
                                    shown.hideNSFW ? cache_->flagged(vitrine::Privacy::nsfw)
                                                   : std::unordered_set<std::int64_t>{});
}

ItemTest AppModel::privacyFilter() const {
    auto filter = std::make_shared<const vitrine::WorkspaceFilter>(workspaceFilter(std::nullopt, false));
    return [filter](const Item& item) { return filter->allows(item); };
}

void AppModel::dropHidden() {
    const vitrine::WorkspaceFilter filter = workspaceFilter(std::nullopt, false);
    if (navigation_.focusing_ && focus_) {
        if (const auto& shown = focus_->item(); shown && !filter.allows(*shown)) exitFocus();
    }
    if (inspector_) {
        if (const auto& shown = inspector_->item(); shown && !filter.allows(*shown)) {
            closePreviews();
            if (inspectorModel_) inspectorModel_->reset();
            else inspector_->show(std::nullopt);
        }
    }
    const Items& selected = navigation_.selection_;
    if (std::ranges::all_of(selected, [&](const Item& item) { return filter.allows(item); })) return;
    closePreviews();
    Items kept;
    std::ranges::copy_if(selected, std::back_inserter(kept), [&](const Item& item) { return filter.allows(item); });
    navigation_.setSelection(std::move(kept));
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
