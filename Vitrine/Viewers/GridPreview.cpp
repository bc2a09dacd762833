/*
 * Answers the preview window's questions about the grid's selection, where asking for an item is
 * also what starts its download or render. The work runs on a worker pool, and its result comes
 * back through the handoff, which asks the window to refresh the item if it is still the one
 * shown. That refresh leads to previewItem again, so an online-only Photoshop file is answered
 * first as itself, then as the local file while it renders, then as the JPEG. The maps of running
 * work decide which results still count: one whose entry is gone or replaced changes nothing
 * shown.
 */
#include "Vitrine/Viewers/GridPreview.h"

#include "Platform/ImageIO.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/FocusModel.h"
#include "Vitrine/Model/GiveBack.h"
#include "Vitrine/Platform/Keys.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quorvane {

const platform::CheckedFolder& previewRenders() {
    // Renders an earlier run left behind go at the first use.
    static const platform::CheckedFolder folder = [] {
        platform::CheckedFolder f(platform::CheckedFolder::defaultPath("quorvane-preview"));
        f.empty();
        return f;
    }();
    return folder;
}

std::string GridPreview::renderName(const vitrine::Item& item) {
    char name[32];
    // Sixteen hex digits, ".jpg" and the closing zero take 21 of the 32 bytes. A key of 255 gives
    // "00000000000000ff.jpg", and the same key gives the same name again, which the render's
    // result handler has to allow for.
    std::snprintf(name, sizeof name, "%016llx.jpg", static_cast<unsigned long long>(item.thumbKey()));
    return name;
}

bool GridPreview::rendersAsPicture(const vitrine::Item& item) {
    std::string ext(item.ext());
    // The character goes in as unsigned char because tolower is undefined for negative values,
    // which bytes beyond ASCII can be as plain char.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "psd" || ext == "psb";
}

GridPreview::GridPreview(GridController& grid, PreviewSeat& seat, Setup setup)
    : grid_(grid), seat_(seat), main_(setup.main), defaults_(setup.defaults),
      cloud_(setup.cloud ? *setup.cloud : platform::CloudProvider::system()), render_(std::move(setup.render)),
      renders_(setup.renders ? *setup.renders : previewRenders()), giveBack_(std::move(setup.giveBack)),
      handoff_(*this, setup.main), work_("quicklook", 2, platform::Priority::userInitiated) {
    if (!render_)
        render_ = systemFullPreview(grid_.thumbs().maker());
    if (!giveBack_) {
        ownGiveBack_ = std::make_unique<GiveBackQueue>(setup.kept, cloud_);
        // The plain pointer holds because the queue belongs to this object, as does the function
        // that captures it.
        giveBack_ = [queue = ownGiveBack_.get()](std::vector<vitrine::Item> items) {
            queue->giveBack(std::move(items));
        };
    }
    grid_.preview = this;
    // The view is the connection's context, so Qt drops the connection if the view goes first; the
    // destructor disconnects for the other order.
    if (GridView* view = grid_.view())
        toggled_ = QObject::connect(view, &GridView::previewToggled, view, [this] { togglePreview(); });
}

GridPreview::~GridPreview() {
    QObject::disconnect(toggled_);
    // The window is closed first, while this object can still answer previewEnded and clean up.
    // The stop requests below reach whatever still downloads, so that the pool, destroyed before
    // the other members, need not wait for a whole file.
    if (seat_.source() == this) seat_.closePreview();
    handoff_.cut();
    if (grid_.preview == this) grid_.preview = nullptr;
    for (auto& [path, coordinator] : downloads_) coordinator->request_stop();
}

void GridPreview::waitIdle() { work_.waitIdle(); }

// ---- Opening and following

void GridPreview::togglePreview() {
    if (seat_.visible()) {
        seat_.closePreview();
        previewClosed();
        return;
    }
    GridView* view = grid_.view();
    if (!view || view->selectedItems().empty()) return;
    view->setFocus();
    seat_.openFor(*this);
}

bool GridPreview::previewShown() const { return seat_.visible() && seat_.source() == this; }

void GridPreview::closePreview() {
    // The window ends our turn, which cleans up; else only the clean-up.
    if (seat_.source() == this) seat_.closePreview();
    else previewClosed();
}

void GridPreview::selectionMoved() {
    if (!seat_.visible()) return;
    seat_.reload();
    // Set after the reload, so that index 0 is taken from the new selection.
    seat_.setCurrentIndex(0);
}

int GridPreview::previewCount() {
    GridView* view = grid_.view();
    return view ? static_cast<int>(view->selectedItems().size()) : 0;
}

// Reads the selection afresh on each call, so an index is only good until the selection changes:
// with three files selected, index 3 gives nothing.
std::optional<PreviewItem> GridPreview::previewItem(int index) {
    GridView* view = grid_.view();
    if (!view) return std::nullopt;
    const Items selected = view->selectedItems();
    if (index < 0 || static_cast<std::size_t>(index) >= selected.size()) return std::nullopt;
    const vitrine::Item& item = selected[static_cast<std::size_t>(index)];
    if (item.cloud) fetchForPreview(item);
    // Only a local file is rendered. An online-only one gets here again once its download has
    // refreshed the window.
    if (rendersAsPicture(item) && !vitrine::CloudFile::isDataless(item.path, cloud_)) {
        if (const auto done = rendered_.find(item.path); done != rendered_.end())
            return PreviewItem{done->second, std::string(item.name()), std::nullopt, false, nullptr};
        renderForPreview(item);
    }
    // The window shows what it can of the file itself until a download or a
    // render is done and the item is asked for again.
    return PreviewItem{item.path, std::string(item.name()), item, vitrine::CloudFile::isDataless(item.path, cloud_),
                       grid_.thumbs().memoryImage(item.thumbKey())};
}

bool GridPreview::previewKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    const std::optional<int> code = keys::code(event);
    if (code == keys::space) {
        togglePreview();
        return true;
    }
    if (code == keys::left || code == keys::right || code == keys::down || code == keys::up) {
        // The grid's own arrow handling moves the selection; the window follows.
        if (GridView* view = grid_.view()) {
            // The event is const and sendEvent needs one it may change, so the view gets a copy.
            QKeyEvent copy(QEvent::KeyPress, event.key(), event.modifiers(), event.text(), event.isAutoRepeat());
            QCoreApplication::sendEvent(view, &copy);
        }
        return true;
    }
    return false;
}

void GridPreview::previewEnded() { previewClosed(); }

QWidget* GridPreview::previewOwner() { return grid_.view(); }

// ---- Downloads

void GridPreview::fetchForPreview(const vitrine::Item& item) {
    if (downloads_.contains(item.path)) return;
    if (!vitrine::CloudFile::isDataless(item.path, cloud_)) return;
    for (auto& [path, coordinator] : downloads_) coordinator->request_stop();
    downloads_.clear();
    // Copies fetched for earlier files are given up now; this path is excepted because it is about
    // to be needed.
    freeUp(item.path);
    auto coordinator = std::make_shared<std::stop_source>();
    downloads_[item.path] = coordinator;
    // Noted before the download ends, so a file whose download is stopped or fails is handed to
    // freeUp as well.
    fetchedForPreview_[item.path] = item;
    const platform::CloudProvider& cloud = cloud_;
    handoff_.run(work_, 
        [&cloud, path = item.path, token = coordinator->get_token()] {
            // An empty result means the download succeeded, hence the negation.
            return !vitrine::CloudFile::download(path, token, cloud).has_value();
        },
        [item, coordinator](GridPreview& q, bool fetched) {
            const auto entry = q.downloads_.find(item.path);
            // The path alone is not enough: going from file A to B and back to A leaves a new
            // entry for A, and the first download's late result must not remove it.
            if (entry == q.downloads_.end() || entry->second != coordinator) return; // cancelled or replaced
            q.downloads_.erase(entry);
            if (!fetched || !q.seat_.visible()) return;
            const std::optional<PreviewItem> shown = q.seat_.currentItem();
            if (shown && shown->file && shown->url == item.path) q.seat_.refreshCurrent();
        });
}

void GridPreview::freeUp(const std::optional<std::string>& except) {
    std::vector<vitrine::Item> given = takeAllBut(fetchedForPreview_, except);
    // With the setting off the copies stay here, forgotten all the same.
    if (!given.empty() && freeUpAfterPreview(defaults_)) giveBack_(std::move(given));
}

// ---- Renders

void GridPreview::renderForPreview(const vitrine::Item& item) {
    if (rendered_.contains(item.path) || rendering_.contains(item.path)) return;
    // The count is never reset. If render 1 is running when the window closes and the same file
    // starts render 2, result 1 finds number 2 and is known to be stale.
    const std::uint64_t number = ++renderCount_;
    rendering_[item.path] = number;
    const platform::CheckedFolder& folder = renders_;
    handoff_.run(work_, 
        [&folder, item, render = render_]() -> std::optional<std::string> {
            const std::optional<platform::Image> picture = render(item);
            if (!picture || picture->empty()) return std::nullopt;
            const auto jpeg = platform::encodeJpeg(*picture, jpegQuality);
            if (!jpeg) return std::nullopt;
            return folder.write(renderName(item), *jpeg);
        },
        [item, number](GridPreview& q, std::optional<std::string> url) {
            const auto entry = q.rendering_.find(item.path);
            const bool wanted = entry != q.rendering_.end() && entry->second == number;
            if (wanted) q.rendering_.erase(entry);
            if (!wanted) {
                // The window closed meanwhile: nothing of it may stay behind.
                const auto kept = q.rendered_.find(item.path);
                // A newer render of the same file may have finished first under the same name; its
                // picture is in use, so the file stays.
                if (url && (kept == q.rendered_.end() || kept->second != *url)) q.renders_.erase(renderName(item));
                return;
            }
            // A failed render leaves no entry in either map, so the next request for the item
            // tries again.
            if (!url) return;
            q.rendered_[item.path] = *url;
            if (!q.seat_.visible()) return;
            GridView* view = q.grid_.view();
            const int at = q.seat_.currentIndex();
            if (!view) return;
            const Items selected = view->selectedItems();
            if (at >= 0 && static_cast<std::size_t>(at) < selected.size() &&
                selected[static_cast<std::size_t>(at)].path == item.path)
                q.seat_.refreshCurrent();
        });
}

// ---- Closing

void GridPreview::previewClosed() {
    // Stop requests go out before the map is cleared, since it is the way to reach them. Clearing
    // both maps of running work makes late results stale, and a late render then deletes its own
    // file. A second call finds the maps empty and does nothing.
    for (auto& [path, coordinator] : downloads_) coordinator->request_stop();
    downloads_.clear();
    freeUp(std::nullopt);
    rendering_.clear();
    if (!rendered_.empty()) {
        rendered_.clear();
        renders_.remove();
    }
}

} // namespace quorvane
