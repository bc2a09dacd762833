// The command palette's lists: the opening build, the file and folder search
// over it, and the short lists matched on the main thread.
#include "Vitrine/Model/Palette.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace quorvane {

namespace {

// The lists other than files and folders match as the user reads them:
// case aside, accents counting.
bool readsLike(std::string_view text, std::string_view query) {
    // The sizes are passed because a string_view need not end in a zero byte. An empty query is
    // contained in every text, so callers treat that case themselves.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .contains(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())), Qt::CaseInsensitive);
}

// True when there are no words, so a query that yields none matches everything.
bool holdsAll(std::string_view folded, const std::vector<std::string>& words) {
    return std::ranges::all_of(words, [&](const std::string& w) { return vitrine::SearchIndex::contains(folded, w); });
}

PaletteHit fileHit(const vitrine::Item& item) { return {PaletteHit::File{item}}; }

} // namespace

// The prefix keeps the kinds apart: collection 3 is "c:3" while a tag named "3" is "t:3". Equality
// compares only this string, so a folder hit whose count has changed still equals the earlier one.
std::string PaletteHit::id() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, File>) return "f:" + v.item.path;
            else if constexpr (std::is_same_v<T, Folder>) return "d:" + v.path;
            else if constexpr (std::is_same_v<T, Collection>) return "c:" + std::to_string(v.id);
            else if constexpr (std::is_same_v<T, Tag>) return "t:" + v.tag;
            else if constexpr (std::is_same_v<T, Place>) return "p:" + v.id;
            else return "a:" + v.id;
        },
        value);
}

PaletteModel::PaletteModel(platform::MainQueue& main, platform::WorkerPool& pool) : main_(main), pool_(pool) {}

// Stops a waiting timer. A build or search already on the pool runs on, and its result is dropped
// on the main thread because `alive_` is gone by then.
PaletteModel::~PaletteModel() { cancelSearch(); }

void PaletteModel::setQuery(std::string query) {
    // The same text again starts no search and leaves `navigated_` as it is.
    if (query == query_) return;
    query_ = std::move(query);
    navigated_ = false;
    emit queryChanged();
    run();
}

PaletteModel::Hits PaletteModel::all() const {
    Hits joined;
    joined.reserve(files_.size() + folders_.size() + collections_.size() + tags_.size() + places_.size() +
                   actions_.size());
    for (const Hits* list : {&files_, &folders_, &collections_, &tags_, &places_, &actions_})
        joined.insert(joined.end(), list->begin(), list->end());
    return joined;
}

void PaletteModel::setSelected(int row) {
    if (row == selected_) return;
    selected_ = row;
    emit selectedChanged();
}

// Keeps the row inside the joined lists after they shrink: with five rows in all, row 7 becomes 4.
// The sum is cast to int before 1 is taken off, so empty lists give -1 and then row 0. Row 0 can
// therefore be selected with nothing there, and readers must check the bounds.
void PaletteModel::clamp() {
    const int last = static_cast<int>(files_.size() + folders_.size() + collections_.size() + tags_.size() +
                                      places_.size() + actions_.size()) -
                     1;
    setSelected(std::max(std::min(selected_, last), 0));
}

// Stored first in both cases, so the immediate call and the one made when a search lands go
// through searched().
void PaletteModel::whenSearched(std::function<void()> then) {
    afterSearch_ = std::move(then);
    if (!searchOut_) searched();
}

// The slot is emptied before the call, so the callback runs once and may itself register another
// or call reset() without destroying the function being run.
void PaletteModel::searched() {
    if (auto then = std::exchange(afterSearch_, nullptr)) then();
}

// The timer can be cancelled, but a search already handed to the pool cannot; raising the serial
// makes its result stale instead. A callback in `afterSearch_` is kept, so it waits for the search
// of the newer text.
void PaletteModel::cancelSearch() {
    ++searchSerial_;
    searchOut_ = false;
    if (task_) main_.cancel(*task_);
    task_.reset();
}

void PaletteModel::setLists(Hits files, Hits folders) {
    files_ = std::move(files);
    folders_ = std::move(folders);
    emit resultsChanged();
}

void PaletteModel::open() {
    // A build still running for an earlier opening carries the old number and is dropped when it
    // lands.
    const std::int64_t generation = ++generation_;
    query_.clear();
    emit queryChanged();
    setSelected(0);
    navigated_ = false;
    // Without an index run() shows no files for a typed text, so nothing from the previous opening
    // can be searched while the new build runs.
    index_.reset();
    folderList_ = std::make_shared<const std::vector<FolderCount>>();
    recent_.clear();
    setLists({}, {});
    if (!app_) return;

    // The worker reads no member of the model: build() is static, the items and the filter are
    // captured, and `main` is a separate reference to a queue that must outlive the task. `this`
    // is used only back on the main thread, after `alive` has been checked there, so the model may
    // be destroyed in between.
    pool_.post([this, &main = main_, generation, alive = std::weak_ptr(alive_), items = app_->paletteItems(),
                visible = app_->paletteFilter()](std::stop_token) {
        auto made = std::make_shared<Build>(build(*items, visible));
        main.post([this, generation, alive, made] {
            if (alive.expired() || generation != generation_) return;
            index_ = std::move(made->index);
            folderList_ = std::make_shared<const std::vector<FolderCount>>(std::move(made->folders));
            recent_ = std::move(made->recent);
            // A text typed during the build has had no file search yet; this starts it, or shows
            // the recent files if the text is empty.
            run();
        });
    });
    // Fills the lists that need no build right away, such as the collections and actions.
    run();
}

PaletteModel::Build PaletteModel::build(const std::vector<vitrine::Item>& items,
                                        const std::function<bool(const vitrine::Item&)>& visible) {
    // An empty `visible` function means no filter, so every item is kept.
    std::vector<vitrine::Item> allowed;
    for (const vitrine::Item& item : items)
        if (!visible || visible(item)) allowed.push_back(item);

    // Only the files directly in a folder count for it.
    std::unordered_map<std::string_view, std::int64_t> counts;
    // The map's keys are views into the paths held by `allowed`, so that vector must not change
    // before the folder loop has copied them.
    for (const vitrine::Item& item : allowed) {
        const auto slash = item.path.rfind('/');
        // "a/b/c.png" adds one to "a/b" and nothing to "a"; a path without a slash counts for no
        // folder.
        if (slash != std::string::npos) ++counts[std::string_view(item.path).substr(0, slash)];
    }
    Build out;
    out.folders.reserve(counts.size());
    for (const auto& [path, count] : counts)
        out.folders.push_back({std::string(path), vitrine::SearchIndex::fold(vitrine::fileName(path)), count});
    // Equal counts in path order, so the same library always lists the same folders.
    std::ranges::sort(out.folders, [](const FolderCount& a, const FolderCount& b) {
        // Fullest first, and both readers depend on it: run() takes the first two for an empty
        // text, and search() takes the first five whose names match.
        return a.count != b.count ? a.count > b.count : a.path < b.path;
    });

    // Among equal times the earlier file in the model's order stays.
    std::vector<const vitrine::Item*> newest;
    for (const vitrine::Item& item : allowed) {
        // `newest` holds at most three items, latest first, so back() is the oldest kept. With
        // times 9, 7 and 5, another 5 is skipped, while an 8 is added, sorted into second place
        // and pushes the 5 out. The stable sort keeps an equal time behind the one already there.
        if (newest.size() >= 3 && item.mtime <= newest.back()->mtime) continue;
        newest.push_back(&item);
        std::ranges::stable_sort(newest, [](const auto* a, const auto* b) { return a->mtime > b->mtime; });
        if (newest.size() > 3) newest.pop_back();
    }
    for (const vitrine::Item* item : newest) out.recent.push_back(fileHit(*item));

    // Moved only now, since the folder keys and the pointers in `newest` refer to items in
    // `allowed`.
    out.index = std::make_shared<const vitrine::SearchIndex>(std::move(allowed));
    return out;
}

std::pair<PaletteModel::Hits, PaletteModel::Hits> PaletteModel::search(std::string_view trimmedQuery,
                                                                        const vitrine::SearchIndex& index,
                                                                        const std::vector<FolderCount>& folders) {
    constexpr std::size_t fileLimit = 8;
    constexpr std::size_t folderLimit = 5;
    const std::vector<std::string> words = vitrine::SearchIndex::queryWords(trimmedQuery);

    // The index's own order, walked over its folded paths: no copy of the
    // candidates, and the walk stops at the eighth name match.
    Hits byName, byFolder;
    const std::vector<vitrine::Item>& items = index.items();
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        const std::string_view folded = index.folded(slot);
        // The whole path is tested first and the name after it. For the words "trip" and "sea",
        // "trip-sea.jpg" is a name match and "trip/sea.jpg" only a path match. If there is no
        // slash, rfind gives npos, and adding 1 wraps to 0, so the whole path counts as the name.
        if (!holdsAll(folded, words)) continue;
        // Folding keeps "/", so the folded name is the folded path's last part.
        if (holdsAll(folded.substr(folded.rfind('/') + 1), words)) {
            byName.push_back(fileHit(items[slot]));
            if (byName.size() == fileLimit) break;
        } else if (byFolder.size() < fileLimit) {
            byFolder.push_back(fileHit(items[slot]));
        }
    }
    // Name matches lead and path matches fill the room left: three of the first and eight of the
    // second give three plus five.
    Hits files = std::move(byName);
    for (Hit& hit : byFolder) {
        if (files.size() == fileLimit) break;
        files.push_back(std::move(hit));
    }

    Hits found;
    for (const FolderCount& folder : folders) {
        if (found.size() == folderLimit) break;
        // Only the folder's own name is tested, so "sea" does not find "sea/2024".
        if (holdsAll(folder.name, words)) found.push_back({Hit::Folder{folder.path, folder.count}});
    }
    return {std::move(files), std::move(found)};
}

// The id prefixes are a contract with AppModel::paletteAct(), which cuts them off by length to get
// the workspace id, kind number or source path.
PaletteModel::Hits PaletteModel::places(const PaletteSource& app, std::string_view q) {
    if (q.empty()) return {};
    Hits all;
    all.push_back({Hit::Place{"all", "All files", "square.grid.2x2"}});
    for (const vitrine::Workspace& w : app.spaces().list())
        all.push_back({Hit::Place{"space:" + w.id, w.name, w.icon.value_or("square.on.square")}});
    // placeKind() reads this number back as a position in allCases, so the enum's values and their
    // positions there must agree.
    for (const vitrine::Kind kind : vitrine::kinds::allCases)
        all.push_back({Hit::Place{"kind:" + std::to_string(static_cast<int>(kind)),
                                  std::string(vitrine::kinds::label(kind)), "square.stack"}});
    for (const SourceInfo& source : app.sources())
        // Only what lives in the cloud gets the cloud; `online` says reachable now.
        all.push_back({Hit::Place{"src:" + source.path, source.label, source.kind == "drive" ? "icloud" : "internaldrive"}});
    Hits out;
    for (Hit& hit : all)
        if (readsLike(hit.as<Hit::Place>()->title, q)) out.push_back(std::move(hit));
    return out;
}

PaletteModel::Hits PaletteModel::actions(std::string_view q) {
    Hits fixed{{Hit::Action{"filters", "Filter by colour or date", "line.3.horizontal.decrease", "⇧⌘F"}},
               {Hit::Action{"new", "New collection", "plus", ""}}};
    if (q.empty()) return fixed;
    Hits out;
    for (Hit& hit : fixed)
        if (readsLike(hit.as<Hit::Action>()->title, q)) out.push_back(std::move(hit));
    // Added after the title filter, so a text that matches nothing else still leaves one row to
    // choose.
    out.push_back({Hit::Action{"grid", "Show all matches for “" + std::string(q) + "” in the grid", "square.grid.2x2",
                               ""}});
    return out;
}

// Places, collections, tags and actions are matched here at once; only files and folders wait for
// a timer and the pool. Cancelling comes first so that no older search can land over the lists
// made here.
void PaletteModel::run() {
    cancelSearch();
    // A text of only spaces or tabs becomes empty and gets the opening lists.
    const std::string q(trimmed(query_, spacesAndTabs));
    if (!app_) return;

    places_ = places(*app_, q);
    collections_.clear();
    const std::size_t collectionLimit = q.empty() ? 3 : 5;
    for (const vitrine::FileCollection& c : app_->collections()) {
        // Collections keep the order of the source, and the limit counts matches, not the
        // collections looked at.
        if (collections_.size() == collectionLimit) break;
        if (!q.empty() && !readsLike(c.name, q)) continue;
        const auto card = app_->cards().find(c.id);
        collections_.push_back({Hit::Collection{c.id, c.name,
                                                card == app_->cards().end() ? std::nullopt
                                                                            : std::optional(card->second.count)}});
    }
    tags_.clear();
    if (!q.empty())
        for (const auto& [tag, count] : app_->tagCounts()) {
            if (tags_.size() == 5) break;
            if (readsLike(tag, q)) tags_.push_back({Hit::Tag{tag, count}});
        }
    actions_ = actions(q);

    // Needs no index, so this also runs before the build has landed, when both lists are still
    // empty.
    if (q.empty()) {
        Hits fullest;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, folderList_->size()); ++i)
            fullest.push_back({Hit::Folder{(*folderList_)[i].path, (*folderList_)[i].count}});
        setLists(recent_, std::move(fullest));
        clamp();
        searched();
        return;
    }
    // The build has not landed; when it does it calls run() again and the text is searched then.
    if (!index_) {
        setLists({}, {});
        clamp();
        searched();
        return;
    }
    // The file lists keep the last results while the next search waits.
    emit resultsChanged();
    // The other four lists may have shrunk already, so the row is brought into range now and again
    // when the files land.
    clamp();
    // If "ca" becomes "cat" within 60 ms, the first timer is cancelled and one search runs. If it
    // happens later, the search for "ca" may finish, but its serial no longer matches and its rows
    // are dropped.
    const std::int64_t serial = searchSerial_;
    searchOut_ = true;
    task_ = main_.postAfter(typingWait, [this, serial, q, alive = std::weak_ptr(alive_)] {
        if (alive.expired() || serial != searchSerial_) return;
        // The timer has fired, so cancelSearch() must not find its id any more.
        task_.reset();
        // The copied shared pointers keep this index and folder list alive even if open() or
        // reset() replaces them during the search.
        pool_.post([this, &main = main_, serial, q, alive, index = index_, folders = folderList_](std::stop_token) {
            auto found = std::make_shared<std::pair<Hits, Hits>>(search(q, *index, *folders));
            main.post([this, serial, alive, found] {
                if (alive.expired() || serial != searchSerial_) return;
                setLists(std::move(found->first), std::move(found->second));
                clamp();
                // The rows and the selection are in place before the callback runs, so it acts on
                // the new results.
                searchOut_ = false;
                searched();
            });
        });
    });
}

// Raising the generation and cancelling the search keep late results from refilling what is
// emptied below. The waiting callback is dropped without being called, and with no source run()
// computes nothing until setApp() is called again.
void PaletteModel::reset() {
    ++generation_;
    cancelSearch();
    afterSearch_ = nullptr;
    app_ = nullptr;
    query_.clear();
    emit queryChanged();
    index_.reset();
    folderList_ = std::make_shared<const std::vector<FolderCount>>();
    recent_.clear();
    collections_.clear();
    tags_.clear();
    places_.clear();
    actions_.clear();
    setLists({}, {});
    setSelected(0);
    navigated_ = false;
}

} // namespace quorvane
