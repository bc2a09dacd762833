// Index runs and the folder watcher over the sources: one run at a time,
// requests during a run folded into one follow-up, moved files followed by
// their user data.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Memory.h"
#include "Platform/Settings.h"
#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Volumes.h"
#include "VitrineCore/Watch.h"

#include <exception>

namespace quorvane {

using vitrine::Sources;

namespace {

Paths pathsOf(const std::vector<vitrine::Root>& roots) {
    Paths paths;
    paths.reserve(roots.size());
    for (const vitrine::Root& root : roots) paths.push_back(root.path);
    return paths;
}

} // namespace

std::vector<vitrine::Root> AppModel::discoverSources(const platform::Settings& defaults) {
    return Sources::discover(Sources::Places::forUser(), Sources::allowedVolumes(defaults),
                             settings::customSources.read(defaults));
}

struct AppModel::IndexOutcome {
    // None when the index failed.
    std::optional<vitrine::IndexStats> stats;
    // None when reading them again failed.
    std::optional<Items> items;
    std::optional<SkippedList> skipped;
    Paths denied;
    // Why the index failed.
    std::optional<Failure> failure;
};

std::string AppModel::indexSummary(const std::optional<vitrine::IndexStats>& stats) {
    if (!stats) return "index failed";
    std::string summary = "indexed in " + platform::fixed(stats->totalSeconds, 1) + "s (+" +
                          std::to_string(stats->inserted) + " ~" + std::to_string(stats->updated) + " -" +
                          std::to_string(stats->deleted) + ")";
    // A folder the program may not read is no silent gap in the library.
    if (stats->scanErrors > 0)
        summary += " · " + std::to_string(stats->scanErrors) + (stats->scanErrors == 1 ? " folder" : " folders") +
                   " couldn't be read";
    return summary;
}

void AppModel::reindex() {
    if (beginIndex()) launchIndex();
}

bool AppModel::beginIndex() {
    if (indexing_.running_) {
        reindexAgain_ = true;
        return false;
    }
    indexing_.running_ = true;
    activeScanner_ = std::make_shared<vitrine::Scanner>(scanRules());
    refreshStatus();
    return true;
}

void AppModel::launchIndex() {
    // The first-run screen waits for this run.
    offMain(
        indexing_.firstRun_ ? userWork_ : utilityWork_, [this, scanner = activeScanner_] { return indexRun(*scanner); },
        [this](IndexOutcome outcome) { finishIndex(std::move(outcome)); });
}

// Off the main thread: touches the library, the settings store and the
// reads, never the model's state.
AppModel::IndexOutcome AppModel::indexRun(vitrine::Scanner& scanner) {
    IndexOutcome out;
    try {
        Sources::dropBackupVolumes(*library_, defaults_);
    } catch (const std::exception&) {
        // The backup volumes are dropped by a later run.
    }
    try {
        out.stats = library_->index(discoverSources(defaults_), 8, scanner);
    } catch (const std::exception& e) {
        out.failure = failures::ofSave(e, library_->directory());
    }
    try {
        out.items = reads_->items();
    } catch (const std::exception&) {
    }
    try {
        out.skipped = reads_->skipped();
    } catch (const std::exception&) {
    }
    if (out.stats)
        for (const std::string& root : out.stats->skippedRoots)
            if (Sources::access(root) == Sources::Access::denied) out.denied.push_back(root);
    return out;
}

void AppModel::finishIndex(IndexOutcome out) {
    // A list that could not be read again is not an empty library: the items
    // shown stay and only what derives from them is refreshed.
    const Items& current = out.items ? *out.items : *allItems_;
    followMoves(out.stats ? out.stats->moves : vitrine::PathMoves{}, current);
    indexing_.put(indexing_.denied_, std::move(out.denied), &Indexing::deniedChanged);
    indexing_.running_ = false;
    activeScanner_.reset();
    // A run that could not store what it found leaves the first-run screen
    // setting up: an empty library is not a ready one.
    if (indexing_.firstRun_ && out.stats) {
        indexing_.put(indexing_.firstRunIndexed_, true, &Indexing::firstRunIndexedChanged);
        indexing_.put(indexing_.firstRunFound_, static_cast<std::int64_t>(current.size()),
                      &Indexing::firstRunFoundChanged);
    }
    const OptionalText failure = out.failure
                                     ? OptionalText(std::string(vitrine::Brand::name) + " couldn't save the library" +
                                                    (out.failure->diskFull ? ": the disk is full." : "."))
                                     : std::nullopt;
    indexing_.update(indexing_.failure_, failure, &Indexing::failureChanged);
    if (out.skipped) indexing_.put(indexing_.skipped_, std::move(*out.skipped), &Indexing::skippedChanged);

    const bool changed = out.stats && out.items &&
                         (out.stats->inserted + out.stats->updated + out.stats->deleted > 0 ||
                          out.items->size() != allItems_->size());
    if (changed) {
        setAll(std::move(*out.items));
        thumbs_->warm(*allItems_);
    } else {
        refreshDerived();
    }
    lastIndex_ = indexSummary(out.stats);
    refreshStatus();
    // The run's copy of the list is freed: its pages go back.
    backgroundWork_.post([](std::stop_token) { platform::memory::trim(); });
    if (reindexAgain_) {
        reindexAgain_ = false;
        reindex();
    }
    // Once a row of failures, and again after each try the user asks for.
    if (!out.failure) indexFailureShown_ = false;
    if (!out.failure || indexFailureShown_) return;
    indexFailureShown_ = true;
    if (alerts_.confirm({.text = *failure, .informative = out.failure->text(), .accept = "Try Again"})) retryIndex();
}

void AppModel::retryIndex() {
    indexFailureShown_ = false;
    reindex();
}

void AppModel::followMoves(const vitrine::PathMoves& moves, const Items& items) {
    // A file that moved twice is followed to its newest place.
    if (!moves.empty())
        for (auto& [old, now] : movedPaths_)
            if (const auto next = moves.find(now); next != moves.end()) now = next->second;
    for (const auto& [from, to] : moves) movedPaths_.insert_or_assign(from, to);
    // A path that holds a library file again is no longer redirected.
    if (!movedPaths_.empty())
        for (const vitrine::Item& item : items) movedPaths_.erase(item.path);
    if (moves.empty()) return;

    if (!userDataUnreadable_) {
        const vitrine::MetaMap before = userData_.meta_;
        const vitrine::MetaMap changed = vitrine::Library::rekey(changingMeta(), moves);
        emit userData_.metaChanged();
        saveMeta(changed, before, std::nullopt);
    }
    changeCollections("Collections couldn't follow the files you moved.",
                      [moves](vitrine::Library& library) { library.followMoves(moves); });
}

// ---- The folder watcher

void AppModel::watchSources() {
    const std::int64_t generation = ++watchGeneration_;
    if (!watcher_)
        watcher_ = std::make_unique<vitrine::FolderWatcher>(30.0, [this] { reindex(); }, main_, clock_, watchStreams_);
    // The folders on this computer's own disks at once, volumes when known.
    Paths quick = pathsOf(Sources::discoverLocal(Sources::Places::forUser(), indexing_.customSources_));
    watcher_->watch(quick);
    offMain([this] { return pathsOf(discoverSources(defaults_)); },
            [this, generation, quick = std::move(quick)](Paths full) {
                if (generation == watchGeneration_ && full != quick) watcher_->watch(full);
            });
}

} // namespace quorvane
