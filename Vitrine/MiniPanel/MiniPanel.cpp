/*
 * Decides what the mini panel's grid holds and when it is loaded. A new set, a collection change
 * or a change in the main window leads to reload(), which takes the items from the main grid or
 * asks the model for them, and apply() hands them to the grid. A hidden panel loads nothing, and
 * show() catches up. Dragging an online-only file is refused and starts a download on a worker
 * thread, whose result returns through the main queue as progress text. Deferred work holds a weak
 * reference to alive_, so results that arrive after destruction are dropped.
 */
#include "Vitrine/MiniPanel/MiniPanel.h"

#include "Platform/Cloud.h"
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Viewers/GridPreview.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <exception>

namespace quorvane {

namespace {

} // namespace

MiniPanel::SizeStep MiniPanel::sizeStep(TileScale size) {
    switch (size) {
    case TileScale::small: return {72, 4, false};
    case TileScale::medium: return {104, 5, true};
    case TileScale::large: return {150, 6, true};
    }
    // Reached only by a value outside the enumeration, which is treated as medium.
    return {104, 5, true};
}

MiniPanel::MiniPanel(Setup setup)
    : model_(setup.model), defaults_(setup.defaults), main_(setup.main), mainItems_(std::move(setup.mainItems)),
      cloud_(setup.cloud ? *setup.cloud : platform::CloudProvider::system()),
      thumbs_(setup.thumbs ? *setup.thumbs : model_.thumbs()),
      set_(PanelSet::fromKey(settings::panelSet.read(defaults_))), size_(settings::panelTileScale.read(defaults_)),
      downloads_(std::make_unique<platform::WorkerPool>("panel-downloads", 2, platform::Priority::userInitiated)) {
    grid_ = std::make_unique<GridController>(thumbs_,
                                             GridController::Setup{.main = main_, .runner = setup.runner, .cloud = &cloud_});
    grid_->wantSource = "panel";
    makeWindow_ = std::move(setup.makeWindow);
    if (setup.preview)
        look_ = std::make_unique<GridPreview>(
            *grid_, *setup.preview,
            GridPreview::Setup{.main = main_, .defaults = defaults_, .cloud = &cloud_, .kept = &model_.keptLocalCopy()});
    model_.wireCommon(*grid_);

    // Assigned after wireCommon(), so the panel's own handlers win over any set there for the same
    // callbacks.
    Grid::Callbacks& c = grid_->callbacks;
    c.onFocus = guarded([this](const vitrine::Item& item) { model_.showInVitrine(item.path); });
    c.onShowFolder = guarded([this](const vitrine::Item& item) {
        const auto slash = item.path.rfind('/');
        if (slash == std::string::npos) return;
        const std::string folder = item.path.substr(0, slash);
        setSet(PanelSet::folder(folder));
        model_.panelSets().pinPanelFolder(folder);
    });
    c.onFindSimilar = guarded([this](const vitrine::Item& item) {
        model_.showInVitrine(item.path);
        // The handler belongs to the main grid and may be unset, in which case the file is just
        // shown.
        if (const auto& similar = model_.grid().callbacks.onFindSimilar) similar(item);
    });
    // guarded() returns nothing, but this callback must answer, so it tests the weak reference by
    // hand. Returning false refuses the drag; the user drags again once the file is local.
    const std::weak_ptr<bool> alive = alive_;
    c.canDragItem = [this, alive](const vitrine::Item& item) {
        if (alive.expired() || !vitrine::CloudFile::isDataless(item.path, cloud_)) return true;
        startDownload(item);
        return false;
    };
    applySize();

    connectEach(model_.userData(), this, &MiniPanel::collectionsChanged, &UserData::collectionsChanged,
                &UserData::cardsChanged);
}

MiniPanel::~MiniPanel() {
    // First, so that callbacks still queued find the reference expired. The pool goes next,
    // because its jobs reach cloud_ and main_ through this object. The window goes before the
    // grid, whose view it displays.
    alive_.reset();
    downloads_.reset();
    if (collectionsTimer_) main_.cancel(*collectionsTimer_);
    window_.reset();
}

// ---- Showing and hiding

void MiniPanel::show(std::optional<PanelSet> set) {
    model_.start();
    if (!window_) makeWindow();
    // Must precede reload(), which does nothing while the panel counts as hidden.
    setShown(true);
    // setSet() returns early for an equal set, yet changes may have been skipped while hidden, so
    // this case reloads by itself.
    if (!set || *set == set_) reload(false);
    else setSet(std::move(*set));
    if (window_) window_->present();
}

void MiniPanel::hide() {
    if (window_) window_->hide();
    windowClosed();
}

void MiniPanel::toggle() {
    if (shown_) hide();
    else show(std::nullopt);
}

void MiniPanel::windowClosed() {
    setShown(false);
    // The key must equal the grid's wantSource set in the constructor.
    thumbs_.want({}, "panel");
}

void MiniPanel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
}

void MiniPanel::makeWindow() {
    if (makeWindow_) window_ = makeWindow_(*this);
}

// ---- The set and the size

void MiniPanel::setSet(PanelSet set) {
    settings::panelSet.write(defaults_, set.key());
    if (set == set_) return;
    set_ = std::move(set);
    emit setChanged();
    // Has no effect while hidden; the new set is then only remembered until show().
    reload(true);
}

void MiniPanel::setSize(TileScale size) {
    settings::panelTileScale.write(defaults_, size);
    size_ = size;
    applySize();
    emit sizeChanged();
}

void MiniPanel::applySize() {
    const SizeStep step = sizeStep(size_);
    grid_->setDisplay(GridLayout::Mode::grid, step.tile, false, 0, step.gap,
                      TileOptions{.name = false, .badge = step.badge, .cloud = true, .rating = false});
}

// ---- Loading

void MiniPanel::reload(bool scrollTop) {
    if (!shown_) return;
    // Raised before the branch, so a switch to the current view also outdates a pending request.
    // If request 4 answers after request 5 has started, its items are dropped.
    const std::int64_t gen = ++gen_;
    lastAllCount_ = static_cast<std::int64_t>(model_.allItems().size());
    if (set_.isCurrent()) {
        apply(mainItems_ ? mainItems_() : Items{}, scrollTop);
        return;
    }
    model_.panelItems(set_, guarded([this, gen, scrollTop](Items items) {
        if (gen == gen_) apply(std::move(items), scrollTop);
    }));
}

void MiniPanel::apply(Items items, bool scrollTop) {
    // Counted before the items are moved away.
    const auto count = static_cast<std::int64_t>(items.size());
    grid_->setItems(std::move(items), {}, {});
    if (count != count_) {
        count_ = count;
        emit countChanged();
    }
    // Set on each load, not only when the set changes, so a renamed collection gets its new title.
    if (window_) window_->setWindowTitle(QString::fromStdString(model_.panelSetName(set_)));
    if (scrollTop) grid_->scrollToTop();
}

void MiniPanel::mainChanged(const Items& items) {
    if (!shown_) return;
    // Other sets do not depend on the main window's filter, so they reload only when the total
    // changes: a new filter over 1200 files does nothing, a 1201st file does.
    if (set_.isCurrent()) apply(items, false);
    else if (static_cast<std::int64_t>(model_.allItems().size()) != lastAllCount_) reload(false);
}

void MiniPanel::collectionsChanged() {
    // Bursts of collection and card changes make one reload.
    if (collectionsTimer_) main_.cancel(*collectionsTimer_);
    // Each change restarts the wait. Changes at 0, 100 and 200 ms lead to one reload at 350 ms.
    collectionsTimer_ = main_.postAfter(collectionsWait, guarded([this] {
        // Forgets the timer that has fired, so the next change or the destructor does not cancel
        // it.
        collectionsTimer_.reset();
        reload(false);
    }));
}

void MiniPanel::clear() {
    // Makes answers still on their way outdated, so they cannot refill the emptied grid. Downloads
    // already running are not stopped; downloaded() ignores them because their entries are gone.
    ++gen_;
    downloading_.clear();
    setProgress(std::nullopt, false);
    grid_->setItems({}, {}, {});
    if (count_ != 0) {
        count_ = 0;
        emit countChanged();
    }
    if (window_) window_->setWindowTitle(QStringLiteral("Mini Panel"));
}

// ---- Downloads before a drag

void MiniPanel::startDownload(const vitrine::Item& item) {
    // Dragging the same file again while it loads does not start a second download.
    if (downloading_.contains(item.path)) return;
    downloading_[item.path] = std::string(item.name());
    updateProgress();
    downloads_->post([this, path = item.path, alive = std::weak_ptr<bool>(alive_)](std::stop_token stop) {
        std::optional<std::string> error;
        if (const auto failure = vitrine::CloudFile::download(path, stop, cloud_)) error = failure->what();
        // The map and the progress text belong to the main thread, so the worker only posts its
        // result. Whether the panel still lives is tested there too, on the thread that destroys
        // it.
        main_.post([this, alive, path, error = std::move(error)]() mutable {
            if (!alive.expired()) downloaded(path, std::move(error));
        });
    });
}

void MiniPanel::downloaded(const std::string& path, std::optional<std::string> error) {
    const auto found = downloading_.find(path);
    // A clear() came in between.
    if (found == downloading_.end()) return;
    // Copied, because erasing the entry destroys the string.
    const std::string name = found->second;
    downloading_.erase(found);
    // With a.psd and b.psd loading, the end of the first changes "Loading 2 files" to "Loading
    // b.psd", and the end of the second invites the drag. An error takes precedence over both
    // texts.
    if (error) setProgress("Couldn't download " + name + ": " + *error, false);
    else if (!downloading_.empty()) updateProgress();
    else setProgress(name + " is downloaded. Drag it now.", false);
    grid_->refreshVisible();
}

void MiniPanel::updateProgress() {
    if (downloading_.empty()) setProgress(std::nullopt, false);
    else if (downloading_.size() == 1) setProgress("Loading " + downloading_.begin()->second + " from Drive…", true);
    else setProgress("Loading " + std::to_string(downloading_.size()) + " files from Drive…", true);
}

// Each signal is sent only on a real change. progressChanged goes out before busy_ is updated, so
// a direct listener still reads the old busy state.
void MiniPanel::setProgress(std::optional<std::string> progress, bool busy) {
    if (progress != progress_) {
        progress_ = std::move(progress);
        emit progressChanged();
    }
    if (busy != busy_) {
        busy_ = busy;
        emit busyChanged();
    }
}

} // namespace quorvane
