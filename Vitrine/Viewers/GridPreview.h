// A grid's preview of its selected files in the one preview window of the
// program: the grid lists its selection as the window's items, downloads an
// online-only file before the window can show it (one download at a time),
// renders local Photoshop files to JPEG pictures in a private folder and
// shows those instead, keeps the window on the selection as it changes, and
// when the window closes cancels what still downloads, gives back what it
// downloaded (when the setting allows) and deletes its renders.
// Each grid has its own; main thread only.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Platform/CheckedFolder.h"
#include "Vitrine/Grid/SelectionPreview.h"
#include "Vitrine/Model/GiveBack.h"
#include "Vitrine/Model/MainHandoff.h"
#include "Vitrine/Model/PreviewModel.h"
#include "VitrineCore/Model.h"

#include <QMetaObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

class QKeyEvent;
class QWidget;

namespace platform {
class Settings;
}

namespace quorvane {

class GridController;
class GridView;

// One thing the preview window shows: a file, or a picture rendered for it.
struct PreviewItem {
    std::string url;                   // the path of what is shown
    std::string title;                 // the file's name
    std::optional<vitrine::Item> file; // set when `url` is the grid's file itself
    bool onlineOnly = false;           // the file's content is not here now
    std::shared_ptr<const platform::Image> thumbnail; // the grid's, when in memory
    bool operator==(const PreviewItem&) const = default;
};

// The preview window as the grids see it; one for the whole program.
class PreviewSeat {
public:
    // Whoever fills the window: its items, its keys, its end.
    class Source {
    public:
        virtual ~Source() = default;
        virtual int previewCount() = 0;
        virtual std::optional<PreviewItem> previewItem(int index) = 0;
        // A key pressed in the window; true when it was used.
        virtual bool previewKey(const QKeyEvent& event) = 0;
        // The window closed, or another source took it.
        virtual void previewEnded() = 0;
        // The window the preview belongs to, which it stays in front of.
        virtual QWidget* previewOwner() { return nullptr; }
    };

    virtual ~PreviewSeat() = default;
    virtual bool visible() const = 0;
    // Makes `source` the window's (ending the previous one's turn), shows
    // the window in front and reloads.
    virtual void openFor(Source& source) = 0;
    // Hides the window and ends its source's turn.
    virtual void closePreview() = 0;
    virtual Source* source() const = 0;
    // Asks for the number of items and the current one again.
    virtual void reload() = 0;
    virtual int currentIndex() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual std::optional<PreviewItem> currentItem() const = 0;
    // Asks for the current item again.
    virtual void refreshCurrent() = 0;
};

// The folder the renders go in: a private folder of the runtime folder,
// emptied the first time it is asked for in a run.
const platform::CheckedFolder& previewRenders();

class GridPreview final : public PreviewSeat::Source, public SelectionPreview {
public:
    using Render = std::function<std::optional<platform::Image>(const vitrine::Item&)>;

    static constexpr double jpegQuality = 0.9;

    struct Setup {
        platform::MainQueue& main;
        const platform::Settings& defaults; // "freeUpAfterPreview"
        const platform::CloudProvider* cloud = nullptr;
        // The large picture: ThumbnailMaker::full with cap 16384 and fallback 3000.
        Render render = {};
        // The renders' folder; previewRenders() when null.
        const platform::CheckedFolder* renders = nullptr;
        // Gives back local copies off the main thread; a GiveBackQueue when empty.
        GiveBack giveBack = {};
        // Told by that queue when a copy had to stay; no one when null.
        vitrine::CloudFile::KeptLocalCopyObservers* kept = nullptr;
    };

    // Follows the grid's selection and its Space and Quick Look menu item.
    GridPreview(GridController& grid, PreviewSeat& seat, Setup setup);
    ~GridPreview() override;
    GridPreview(const GridPreview&) = delete;
    GridPreview& operator=(const GridPreview&) = delete;

    // Closes the window when it is shown, else opens it on the selection.
    void togglePreview();
    // SelectionPreview: whether the window shows this grid's files; closing
    // hides it and cleans up; after every selection change a shown window
    // shows the first selected file.
    bool previewShown() const override;
    void closePreview() override;
    void selectionMoved() override;
    // The clean-up after the window closed; twice in a row is harmless.
    void previewClosed();

    // PreviewSeat::Source
    int previewCount() override;
    std::optional<PreviewItem> previewItem(int index) override;
    bool previewKey(const QKeyEvent& event) override;
    void previewEnded() override;
    QWidget* previewOwner() override;

    // ---- Read by tests
    const std::map<std::string, std::shared_ptr<std::stop_source>>& downloads() const { return downloads_; }
    const std::map<std::string, vitrine::Item>& fetchedForPreview() const { return fetchedForPreview_; }
    const std::map<std::string, std::string>& rendered() const { return rendered_; }
    bool rendering(const std::string& path) const { return rendering_.contains(path); }
    // Returns once the downloads and renders started so far are done.
    void waitIdle();

    // "%016llx.jpg" of the file's key.
    static std::string renderName(const vitrine::Item& item);
    static bool rendersAsPicture(const vitrine::Item& item);

private:
    void fetchForPreview(const vitrine::Item& item);
    void renderForPreview(const vitrine::Item& item);
    void freeUp(const std::optional<std::string>& except);

    GridController& grid_;
    PreviewSeat& seat_;
    platform::MainQueue& main_;
    const platform::Settings& defaults_;
    const platform::CloudProvider& cloud_;
    Render render_;
    const platform::CheckedFolder& renders_;
    GiveBack giveBack_;

    std::map<std::string, std::shared_ptr<std::stop_source>> downloads_;
    std::map<std::string, vitrine::Item> fetchedForPreview_;
    std::map<std::string, std::string> rendered_;
    // Each render in flight by path, with its number: a result counts only
    // while its own number is still there.
    std::map<std::string, std::uint64_t> rendering_;
    std::uint64_t renderCount_ = 0;

    std::unique_ptr<GiveBackQueue> ownGiveBack_;
    QMetaObject::Connection toggled_;
    MainHandoff<GridPreview> handoff_;
    // Last: its threads end before what they use goes.
    platform::WorkerPool work_;
};

} // namespace quorvane
