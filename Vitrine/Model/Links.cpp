// Requests from other programs (the connector, the mini panel) to show one
// file: which workspace may show it, what the window does first, and the
// outcome written to the log and "lastLinkShow". Also the reveal and the
// palette's closing that the requests share with the palette.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Log.h"
#include "VitrineCore/ThumbCache.h"

#include <algorithm>
#include <ctime>

namespace quorvane {

using namespace std::chrono_literals;
using vitrine::Workspace;

namespace {

// 2026-01-05T09:30:00Z
std::string isoStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

} // namespace

void AppModel::writeLinkShow(platform::Settings& defaults, std::chrono::system_clock::time_point now,
                             std::string_view outcome) {
    settings::lastLinkShow.write(defaults, isoStamp(now) + " " + std::string(outcome));
}

void AppModel::linkReceived() {
    // The receipt, then the outcome: both paced, so a flood of links does
    // not rewrite the settings file for each.
    linkShow_.set(isoStamp(clock_.wallNow()) + " received");
}

void AppModel::linkResult(const std::string& outcome) {
    platform::log::show(outcome);
    linkShow_.set(isoStamp(clock_.wallNow()) + " " + outcome);
}

void AppModel::showInVitrine(const std::string& path) {
    if (windows_) windows_->activateMain();
    if (allItems_->empty()) {
        pendingShow_ = path; // replayed by the next new item list
        linkResult("queued until the library loads");
        return;
    }
    const auto found = std::ranges::find(*allItems_, path, &vitrine::Item::path);
    if (found == allItems_->end()) {
        linkResult("not in library");
        return;
    }
    const vitrine::Item item = *found;

    // Privacy first, judged by the current workspace alone.
    const std::string currentID = scope_.spaces_.currentID();
    const bool hidesNSFW = scope_.spaces_.current().hideNSFW;
    if (workspaceFilter(std::nullopt, false).isPersonal(item)) {
        linkResult("refused: Home file");
        return;
    }
    const auto nsfw = cache_->flagged(vitrine::Privacy::nsfw);
    if (hidesNSFW && nsfw.contains(item.thumbKey())) {
        linkResult("refused: hidden NSFW");
        return;
    }

    // The first workspace that shows the file, switched-off sources aside:
    // the current one, then the work workspace, then the list in order.
    std::vector<Workspace> candidates{scope_.spaces_.current()};
    for (const Workspace& w : scope_.spaces_.list())
        if (w.id == Workspace::workID) candidates.push_back(w);
    candidates.insert(candidates.end(), scope_.spaces_.list().begin(), scope_.spaces_.list().end());
    const auto children = cache_->flagged(vitrine::Privacy::child);
    const auto winner = std::ranges::find_if(candidates, [&](const Workspace& w) {
        if (w.personal == Workspace::Personal::only) return false;
        return vitrine::WorkspaceFilter(w, homeRules(), {}, children, w.hideNSFW ? nsfw : decltype(nsfw){})
            .allows(item);
    });
    if (winner == candidates.end()) {
        linkResult("refused: not in any workspace");
        return;
    }
    const std::string winnerID = winner->id;

    exitFocus();
    if (navigation_.paletteOpen_) closePalette();
    navigation_.setEditingWorkspace(std::nullopt);
    // Stored only when it changes: a flood of links is no flood of writes.
    if (!display_.showInspector_) display_.setShowInspector(true);
    // The sources that hide the file are switched back on.
    PathSet kept;
    for (const std::string& root : scope_.disabledRoots_)
        if (!item.path.starts_with(root + "/")) kept.insert(root);
    const bool reenabled = kept.size() != scope_.disabledRoots_.size();
    if (reenabled) scope_.setDisabledRoots(std::move(kept));
    showLibrary();

    if (winnerID != currentID) {
        linkResult("selected (switched workspace)");
        vitrine::Workspaces spaces = scope_.spaces_;
        if (spaces[winnerID]) spaces.select(winnerID);
        scope_.setSpaces(std::move(spaces));
        navigation_.pendingReveal_ = path;
        return;
    }
    linkResult("selected");
    // Switching sources back on empties the grid, and just after the load
    // the first filter run may still be going: on a large library the
    // reveal's one retry can come before the grid has the file, so the next
    // filter result selects it too. Run at once, that result keeps its scroll.
    const bool waiting = reenabled || std::ranges::find(grid_->shown(), path, &vitrine::Item::path) == grid_->shown().end();
    reveal(item);
    if (waiting) {
        navigation_.pendingReveal_ = path;
        applyFilter(true);
    }
}

// ---- Shared with the palette

void AppModel::reveal(const vitrine::Item& item, std::function<void()> then) {
    const bool cards = navigation_.tab_ == Tab::collections && !filters_.collection_;
    if (!cards && grid_->select(item.path, true)) {
        if (then) then();
        return;
    }
    showLibrary();
    clearFilters();
    if (revealRetry_) main_.cancel(*revealRetry_);
    revealRetry_ = main_.postAfter(600ms, [this, path = item.path, then = std::move(then)] {
        revealRetry_.reset();
        if (grid_->select(path, true) && then) then();
    });
}

void AppModel::closePalette() {
    navigation_.setPaletteOpen(false);
    grid_->takeKeyboard();
}

} // namespace quorvane
