// The counts derived from the library, worked out afresh off the main thread
// each time; a result is applied only while the scope is unchanged and no
// newer one was asked for. And the status line.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Text.h"
#include "Vitrine/Model/StatusLine.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace quorvane {

using vitrine::Item;
using vitrine::MetaMap;

// What one background pass works out, carried back to the main thread as a whole. The two stamps
// are copied from the model when the pass is asked for and compared again in applyDerived.
struct AppModel::Derived {
    std::int64_t generation = 0;
    std::int64_t request = 0;
    KindCounts kinds;
    SourceList sources;
    SourceList allSources;
    TagCounts tags;
    FolderTree tree;
    PathSet dirs;
    std::int64_t visible = 0;
};

// The colour pass has a request number of its own, so it and the derived pass can finish in either
// order without one making the other stale. The two file totals cover the whole library, while the
// colours cover allowed files alone.
struct AppModel::ColorTally {
    std::int64_t generation = 0;
    std::int64_t request = 0;
    ColorCounts colors;
    std::int64_t personal = 0;
    std::int64_t nsfw = 0;
};

namespace {

// Cuts the prefix wherever it occurs, not just at the front. Each search resumes at the last cut,
// and the prefix must not be empty or the loop would never move on.
std::string withoutDriveLabel(std::string label) {
    for (auto at = label.find(vitrine::Sources::driveLabelPrefix); at != std::string::npos;
         at = label.find(vitrine::Sources::driveLabelPrefix, at))
        label.erase(at, vitrine::Sources::driveLabelPrefix.size());
    return label;
}

// Puts the set behind a shared pointer to const, so copying a closure that holds it copies a
// pointer and not the keys.
std::shared_ptr<const std::unordered_set<std::int64_t>> keySet(std::unordered_set<std::int64_t> keys) {
    return std::make_shared<const std::unordered_set<std::int64_t>>(std::move(keys));
}

// The error_code overload reports a failed query through its argument, so an unreadable drive
// doesn't throw out of the background pass.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Each folder above the file, up to its top-level folder; the walk stops at
// the first one already recorded, and never records "" or "/".
void addFolders(PathSet& dirs, std::string_view path) {
    // "/a/b/c.jpg" records "/a/b", then "/a"; the next slash is at index 0, which ends the loop.
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind('/')) {
        path = path.substr(0, slash);
        // A folder already in the set was put there by a walk that went on to its parents, so
        // those are present too and the rest of this walk can be skipped.
        if (!dirs.emplace(path).second) return;
    }
}

} // namespace

// ---- Counts, sources and the folder tree

void AppModel::refreshDerived() {
    // The filter is built here, before the work is handed over, because it comes from the model's
    // state, which the worker must not read.
    auto filter = std::make_shared<const vitrine::WorkspaceFilter>(workspaceFilter(std::nullopt, false));
    // The captures are evaluated on the calling thread and so freeze one consistent state. Raising
    // derivedRequest_ in the same step makes the results of earlier passes still under way stale.
    offMain(
        utilityWork_,
        [this, items = allItems_, filter, meta = metaSnapshot(), workspace = scope_.spaces_.current(),
         generation = scopeGeneration_, request = ++derivedRequest_] {
            Derived derived = derive(*items, *filter, *meta, workspace);
            derived.generation = generation;
            derived.request = request;
            return derived;
        },
        [this](Derived derived) { applyDerived(std::move(derived)); });
    refreshColorCounts();
}

// Off the main thread: reads the library and the settings store, never the
// model's state.
AppModel::Derived AppModel::derive(const Items& items, const vitrine::WorkspaceFilter& filter, const MetaMap& meta,
                                   const vitrine::Workspace& workspace) const {
    Derived out;
    Items visible;
    // One flag per item, by index, so the source count further down can reuse the filter's answer
    // without asking it again.
    std::vector<bool> allowed(items.size());
    std::unordered_map<std::string, std::int64_t> tagCounts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (!filter.allows(item)) continue;
        allowed[i] = true;
        visible.push_back(item);
        ++out.kinds[item.kind];
        // A file adds one to each tag in its row; a path with no row has no tags to count.
        if (const auto found = meta.find(item.path); found != meta.end())
            for (const std::string& tag : found->second.tags) ++tagCounts[tag];
        addFolders(out.dirs, item.path);
    }
    out.visible = static_cast<std::int64_t>(visible.size());

    std::vector<vitrine::RootRow> roots;
    // If the roots can't be read the list stays empty: both source lists come out empty, while the
    // kinds, tags, folders and visible count are still delivered.
    try {
        roots = library_->roots();
    } catch (const std::exception&) {
    }
    std::unordered_set<std::string> discovered;
    for (const vitrine::Root& root : discoverSources(defaults_)) discovered.insert(root.path);

    // An item counts for the innermost root that holds it.
    std::vector<std::pair<std::string, std::size_t>> prefixes;
    // The added slash keeps a root "/mnt/a" from claiming a file in "/mnt/ab".
    for (std::size_t r = 0; r < roots.size(); ++r) prefixes.emplace_back(roots[r].path + "/", r);
    // Longest prefix first, so the first match is the innermost root: with roots "/mnt/a" and
    // "/mnt/a/b", the file "/mnt/a/b/x.jpg" counts for the second alone. The pair keeps the root's
    // row number, as sorting loses the original order.
    std::ranges::stable_sort(prefixes, std::ranges::greater{}, [](const auto& p) { return p.first.size(); });
    std::vector<std::int64_t> all(roots.size()), shown(roots.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto root = std::ranges::find_if(
            prefixes, [&](const auto& prefix) { return items[i].path.starts_with(prefix.first); });
        // A file under none of the roots adds to no source, though it is already in the kinds and
        // the visible count if the filter allows it.
        if (root == prefixes.end()) continue;
        ++all[root->second];
        if (allowed[i]) ++shown[root->second];
    }

    for (std::size_t r = 0; r < roots.size(); ++r) {
        // Online means both discovered just now and present on disk. A source that is offline
        // stays listed as long as the library holds files from it; with none it is left out.
        const bool online = discovered.contains(roots[r].path) && exists(roots[r].path);
        if (!online && all[r] == 0) continue;
        SourceInfo info{.path = roots[r].path,
                        .label = withoutDriveLabel(roots[r].label),
                        .kind = roots[r].kind,
                        .online = online,
                        .count = all[r]};
        // This copy is taken before the count is replaced below. With 40 files of which 12 are
        // allowed, allSources gets 40 and sources gets 12; with none allowed, the source appears
        // in allSources alone.
        out.allSources.push_back(info);
        if (shown[r] >= 1) {
            info.count = shown[r];
            out.sources.push_back(std::move(info));
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::vector<vitrine::Workspace::TreeRoot> shownRoots;
    // The tree starts from the sources that have an allowed file, and the workspace then decides
    // which roots to show.
    for (const SourceInfo& source : out.sources) shownRoots.push_back({source.path, source.label});
    std::vector<std::pair<std::string, std::string>> treeRoots;
    for (auto& root : workspace.treeRoots(shownRoots))
        treeRoots.emplace_back(std::move(root.path), std::move(root.label));
    out.tree = vitrine::FolderNode::build(visible, treeRoots, 300);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    print("folder tree: " + std::to_string(out.tree.size()) + " top-level, built in " + platform::fixed(ms, 0) + " ms");

    out.tags.assign(tagCounts.begin(), tagCounts.end());
    // Most used first, and by name where counts are equal: cat 5, ant 3, bee 3. The hash map has
    // no order of its own, so without the tie rule equal tags could change places between passes.
    // promptTags suggests the first three.
    std::ranges::sort(out.tags, [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

void AppModel::applyDerived(Derived d) {
    // Both stamps must still match. If requests 7 and 8 are under way, 7 is dropped whenever it
    // arrives, even after 8.
    if (d.generation != scopeGeneration_ || d.request != derivedRequest_) return;
    counts_.put(counts_.kindCounts_, std::move(d.kinds), &Counts::kindCountsChanged);
    counts_.put(counts_.sources_, std::move(d.sources), &Counts::sourcesChanged);
    counts_.put(counts_.allSources_, std::move(d.allSources), &Counts::allSourcesChanged);
    counts_.put(counts_.tagCounts_, std::move(d.tags), &Counts::tagCountsChanged);
    counts_.put(counts_.folderTree_, std::move(d.tree), &Counts::folderTreeChanged);
    counts_.put(counts_.visibleDirs_, std::move(d.dirs), &Counts::visibleDirsChanged);
    counts_.put(counts_.visibleCount_, d.visible, &Counts::visibleCountChanged);

    // The folder filter is checked after the new folders are stored. A chosen folder with no
    // allowed file below it is no longer in the set, and keeping it would leave the grid empty.
    if (filters_.folder_ && !counts_.visibleDirs_.contains(*filters_.folder_)) filters_.setFolder(std::nullopt);
    // The flag is used up by the first result that gets this far; a stale result returns earlier
    // and leaves it set for the next one.
    if (dropEmptiedFilters_) {
        dropEmptiedFilters_ = false;
        PathSet kept;
        for (const std::string& tag : filters_.tags_)
            if (std::ranges::find(counts_.tagCounts_, tag, &TagCounts::value_type::first) != counts_.tagCounts_.end())
                kept.insert(tag);
        // The kept tags are a subset of the current ones, so equal sizes mean nothing was dropped
        // and the filter needn't be set again.
        if (kept.size() != filters_.tags_.size()) filters_.setTags(std::move(kept));
    }
    if (panel_) panel_->reload(false);
    refreshCards();
}

// ---- Colours, personal and explicit files

void AppModel::refreshColorCounts() {
    auto filter = std::make_shared<const vitrine::WorkspaceFilter>(workspaceFilter(std::nullopt, false));
    // The flagged keys and colour masks are taken from the cache while the captures are evaluated,
    // on the calling thread. The job then works on these snapshots and doesn't touch the model or
    // the cache.
    offMain(
        utilityWork_,
        [items = allItems_, rules = homeRules(), children = keySet(cache_->flagged(vitrine::Privacy::child)),
         explicitKeys = keySet(cache_->flagged(vitrine::Privacy::nsfw)),
         masks = std::make_shared<const std::unordered_map<std::int64_t, std::uint16_t>>(cache_->colorSnapshot()),
         filter, generation = scopeGeneration_, request = ++colorRequest_] {
            ColorTally tally;
            tally.generation = generation;
            tally.request = request;
            for (const Item& item : *items) {
                const std::int64_t key = item.thumbKey();
                // Counted before the filter is asked, so files the workspace already hides are
                // included and the totals can be compared from one pass to the next.
                if (vitrine::Privacy::isHome(item, rules, children->contains(key))) ++tally.personal;
                if (explicitKeys->contains(key)) ++tally.nsfw;
                const auto mask = masks->find(key);
                // A file without a mask has no known colours and adds nothing.
                if (mask == masks->end() || !filter->allows(item)) continue;
                // A mask can have several bits set, so one file may count for several colours and
                // the sum can exceed the number of files.
                for (const vitrine::ColorName color : vitrine::colorNames::allCases)
                    if ((mask->second & vitrine::colorNames::bit(color)) != 0) ++tally.colors[color];
            }
            return tally;
        },
        [this](ColorTally tally) { applyColorTally(std::move(tally)); });
}

void AppModel::applyColorTally(ColorTally tally) {
    if (tally.generation != scopeGeneration_ || tally.request != colorRequest_) return;
    counts_.put(counts_.colorCounts_, std::move(tally.colors), &Counts::colorCountsChanged);
    // Compared with the old counts, so this has to come before they are overwritten below. A
    // change in explicit files matters here just when the current workspace hides them.
    const bool hidden = tally.personal != counts_.personalCount_ ||
                        (scope_.spaces_.current().hideNSFW && tally.nsfw != counts_.nsfwCount_);
    counts_.update(counts_.personalCount_, tally.personal, &Counts::personalCountChanged);
    counts_.nsfwCount_ = tally.nsfw;
    if (!hidden) return;
    // Files the workspace now hides leave the viewers and the grid; the
    // derived counts that follow find these counts unchanged and stop here.
    dropHidden();
    // The grid is filtered again at once, without waiting for the new counts.
    applyFilter(false);
    refreshDerived();
}

// ---- The status line

namespace {

std::string formatted(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)).toStdString(); }

// Gives an empty string for a pass that has nothing to do or has finished, which joined then
// leaves out. A pass at 3 of 10 gives the label followed by "3 of 10".
std::string passPart(std::string_view label, StatusFigures::Pass pass) {
    if (pass.total < 1 || pass.done >= pass.total) return {};
    return std::string(label) + formatted(pass.done) + " of " + formatted(pass.total);
}

// The labels are ASCII.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The separator goes in only when something has already been written, so "", "a", "", "b" gives "a
// · b".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

} // namespace

StatusText statusText(const StatusFigures& f) {
    using vitrine::pacing::Pass;
    using vitrine::pacing::label;
    const std::string thumbnails = passPart(label(Pass::warm), f.thumbnails);
    const std::string documents = passPart(label(Pass::prefetch), f.documents);
    const std::string photoshop = passPart(label(Pass::psd), f.photoshop);
    const std::string drivePhotos = passPart(label(Pass::images), f.drivePhotos);
    const std::string reading = passPart("reading images ", f.readingImages);

    // With 120 shown of 500 visible this reads "120 of 500 files". When the two are equal, or the
    // visible count lags behind the grid, the shown count stands alone.
    const std::string files = f.shown < f.visible ? formatted(f.shown) + " of " + formatted(f.visible) + " files"
                                                  : formatted(f.shown) + " files";
    // The workspace or switched-off sources hide part of the library.
    const bool partial = std::max(f.visible, f.shown) < f.all;

    StatusText out;
    // Partial is judged by the larger of the two counts because visible comes from a background
    // pass and may be late: visible 480, shown 500 and all 500 is not partial.
    if (partial) {
        out.line = files;
    } else {
        // Whole-number division rounds down, so 1,572,864 bytes read as 1 MB.
        constexpr std::int64_t mb = 1'048'576;
        out.line = joined({files, formatted(f.cloud) + " online-only", f.indexing ? "indexing…" : f.lastIndex,
                           thumbnails, documents, photoshop, drivePhotos, reading,
                           f.content ? "content " + formatted(*f.content) : "",
                           "queued " + std::to_string(f.queuedDisk) + "/" + std::to_string(f.queuedLocal) + "/" +
                               std::to_string(f.queuedCloud),
                           "cache " + std::to_string(f.cacheBytes / mb) + " MB of " + std::to_string(f.cacheCap / mb)});
    }

    std::vector<std::string> progress;
    if (f.indexing) progress.emplace_back("Indexing…");
    for (const std::string* part : {&thumbnails, &documents, &photoshop, &reading, &drivePhotos})
        if (!part->empty()) progress.push_back(capitalised(*part));
    // True when a pass is listed besides the indexing entry: while indexing, one entry means no
    // previews and two mean some.
    const bool previews = progress.size() > (f.indexing ? 1u : 0u);
    // In a partial view the general text replaces all the parts, "Indexing…" included, so no
    // figures from hidden files show. Indexing on its own is still named.
    out.progress = partial && previews ? "Preparing previews…" : joined(progress);
    return out;
}

void AppModel::refreshStatus() {
    if (indexing_.firstRun_ && activeScanner_)
        indexing_.update(indexing_.firstRunFound_, activeScanner_->progress(), &Indexing::firstRunFoundChanged);

    // Read once and used for both the status text and the counts at the end, so they agree within
    // one refresh.
    const auto shown = static_cast<std::int64_t>(grid_->fileCount());
    const auto pass = [this](vitrine::pacing::Pass p) {
        const auto progress = thumbs_->progress(p);
        return StatusFigures::Pass{progress.done, progress.total};
    };
    StatusFigures f;
    f.shown = shown;
    f.visible = counts_.visibleCount_;
    f.all = static_cast<std::int64_t>(allItems_->size());
    f.cloud = cloudCount_;
    f.indexing = indexing_.running_;
    f.lastIndex = lastIndex_;
    f.thumbnails = pass(vitrine::pacing::Pass::warm);
    f.documents = pass(vitrine::pacing::Pass::prefetch);
    f.photoshop = pass(vitrine::pacing::Pass::psd);
    f.drivePhotos = pass(vitrine::pacing::Pass::images);
    // Without a content index the reading pass stays at 0 of 0 and the content count stays unset,
    // and statusText leaves both out.
    if (const vitrine::ContentIndex* content = thumbs_->content()) {
        f.readingImages = {content->done(), content->total()};
        f.content = static_cast<std::int64_t>(content->count());
    }
    const auto queued = thumbs_->queueDepth();
    f.queuedDisk = queued.disk;
    f.queuedLocal = queued.local;
    f.queuedCloud = queued.cloud;
    f.cacheBytes = cache_->totalBytes();
    f.cacheCap = cache_->capBytes();

    StatusText text = statusText(f);
    counts_.status_ = std::move(text.line);
    // While the grid scrolls the pill may appear or disappear, but its text
    // does not change.
    const std::string& now = live_.progress();
    // A change from one text to another during scrolling is skipped, not stored; a later refresh
    // compares again and brings the text up to date.
    if (text.progress != now && !(thumbs_->isScrolling() && !now.empty() && !text.progress.empty()))
        live_.setProgress(std::move(text.progress));

    counts_.update(counts_.shownCount_, shown, &Counts::shownCountChanged);
    // An empty list alone isn't enough: until the grid has been ready once, or while indexing
    // runs, files may still be on their way.
    counts_.update(counts_.libraryEmpty_, allItems_->empty() && gridReadyAt_.has_value() && !indexing_.running_,
                   &Counts::libraryEmptyChanged);
    // This needs a library with files in it, so it and libraryEmpty_ can't both become true in the
    // same refresh.
    counts_.update(counts_.empty_, shown == 0 && !allItems_->empty() && !scoping_, &Counts::emptyChanged);
}

} // namespace quorvane
