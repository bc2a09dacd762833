// The mini panel's side of the model: the titles of its sets, the pinned
// folders and saved searches, the files of a set, the one panel and the
// global hot key that toggles it.
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Model/ListForms.h"

#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <unordered_set>

namespace quorvane {

namespace {

// The last non-empty part of a path; the whole path when it has none.
std::string lastPart(std::string_view path) {
    // Trailing slashes are cut first: "/home/pics/" becomes "/home/pics", whose last slash is at
    // 5, which gives "pics". For "///" or an empty path nothing is left, so the path comes back
    // unchanged.
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return std::string(path);
    const std::string_view head = path.substr(0, end + 1);
    const auto slash = head.rfind('/');
    return std::string(slash == std::string_view::npos ? head : head.substr(slash + 1));
}

} // namespace

// The title is worked out from the live counts and collections at each call, so it changes when a
// folder leaves the workspace or a collection is renamed. A collection id that is no longer found
// gets a general title.
std::string AppModel::panelSetName(const PanelSet& set) const {
    if (const auto* folder = set.folder())
        return counts_.visibleDirs_.contains(folder->path) ? lastPart(folder->path) : "Folder not in this workspace";
    if (const auto* collection = set.collection()) {
        const auto found = std::ranges::find(userData_.collections_, collection->id, &vitrine::FileCollection::id);
        return found == userData_.collections_.end() ? "Collection" : found->name;
    }
    if (const auto* search = set.search()) return "\u201C" + search->text + "\u201D";
    return "Current view \u00B7 " + placeName();
}

// Everything the worker needs is gathered into Capture on the calling thread, so the lambda never
// reads the model's own fields while they may be changing. The current view matches none of the
// branches and yields an empty list.
void AppModel::panelItems(const PanelSet& set, std::function<void(Items)> done) {
    struct Capture {
        PanelSet set;
        std::shared_ptr<const Items> items;
        ItemTest allowed;
        std::unordered_set<std::string> members;
        // The current list's forms, whose name index the search waits for.
        std::shared_ptr<const ListForms> forms;
        const vitrine::ContentIndex* content = nullptr;
        vitrine::ContentIndex::Words words;
    };
    Capture c;
    c.set = set;
    c.items = allItems_;
    c.allowed = privacyFilter();
    if (const auto* collection = set.collection()) {
        const auto found = std::ranges::find(userData_.collections_, collection->id, &vitrine::FileCollection::id);
        // The paths go into a hash set, so each item costs one lookup instead of a walk through
        // the collection. An unknown collection leaves the set empty and nothing matches.
        if (found != userData_.collections_.end()) c.members = {found->paths.begin(), found->paths.end()};
    }
    if (set.search()) {
        // The prepared forms are used only when they were built from this very list, compared by
        // address. Otherwise their index would describe other items, and the worker builds its
        // own.
        if (forms_ && &forms_->items() == allItems_.get()) c.forms = forms_;
        if (filters_.contentSearch_ && thumbs_->content()) {
            c.content = thumbs_->content();
            c.words = c.content->textSnapshot();
        }
    }
    offMain(
        [c = std::move(c)] {
            Items out;
            const auto keep = [&](auto&& test) {
                for (const vitrine::Item& item : *c.items)
                    if (test(item) && c.allowed(item)) out.push_back(item);
            };
            if (const auto* folder = c.set.folder()) {
                // An empty folder would prefix every path.
                if (!folder->path.empty()) {
                    // The slash stops a folder from matching its neighbours: "/a/pic" takes
                    // "/a/pic/x.png" but not "/a/pictures/x.png". Files in subfolders match too.
                    const std::string prefix = folder->path + "/";
                    keep([&](const vitrine::Item& item) { return item.path.starts_with(prefix); });
                }
            } else if (c.set.collection()) {
                keep([&](const vitrine::Item& item) { return c.members.contains(item.path); });
            } else if (const auto* search = c.set.search()) {
                // Declared outside the condition because `index` may refer to it until the search
                // ends.
                std::shared_ptr<const vitrine::SearchIndex> own;
                if (!c.forms) own = std::make_shared<const vitrine::SearchIndex>(*c.items);
                const vitrine::SearchIndex& index = c.forms ? c.forms->index() : *own;
                // The search gets the privacy test directly, as it doesn't go through keep().
                out = vitrine::ContentSearch::run(index, c.content, c.words, search->text, {}, c.allowed).ordered();
            }
            return out;
        },
        std::move(done));
}

// The panel is made on first use and kept; without a maker or a panel set beforehand the result is
// null, so callers must check it.
Panel* AppModel::panel() {
    if (panel_ || !panelMaker_) return panel_.get();
    panel_ = panelMaker_(*this);
    return panel_.get();
}

void AppModel::setPanel(std::unique_ptr<Panel> panel) { panel_ = std::move(panel); }

void AppModel::startHotKey() {
    if (!hotKey_) return;
    // The action holds a weak pointer because the hot key may still call it after the model is
    // gone; the lock then fails and the press does nothing. The first press also makes the panel
    // if there is none yet.
    hotKey_->setAction([self = std::weak_ptr<AppModel*>(self_)] {
        if (const auto model = self.lock())
            if (Panel* panel = (*model)->panel()) panel->toggle();
    });
    // Registered after the action is set, so that the first press already has something to run.
    hotKey_->registerKey();
}

} // namespace quorvane
