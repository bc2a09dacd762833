// Looking at one file large: the preview window on a picture and on a PDF,
// and the focus viewer on a picture, a playing video, an online-only file
// being downloaded and a downloaded file without a larger preview, each
// with the filmstrip of its neighbours; and in the main window, the viewer
// with its details panel and its own bar over the top bar.
#include "tests/Vitrine/Viewers/ListFocusHost.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/screenshots/Screenshots.h"
#include "tests/screenshots/WindowScene.h"

#include "Platform/Settings.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Viewers/FocusView.h"
#include "Vitrine/Viewers/PreviewWindow.h"
#include "Vitrine/Viewers/VideoBox.h"

#include <QMediaPlayer>
#include <QVBoxLayout>

#include <filesystem>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

// Returns a copy of the first item whose name matches exactly, case included.
std::optional<vitrine::Item> named(const Items& items, std::string_view name) {
    for (const auto& it : items)
        if (it.name() == name) return it;
    return std::nullopt;
}

// ---- The preview window

// What the window reads its files through, made before it.
struct PreviewPictures {
    explicit PreviewPictures(const Context& c) : stack(fresh(c.home + "/preview-pictures"), main) {}
    // Empties the folder so that no thumbnail from an earlier run is reused, and returns the path
    // so that it can be called inside the initializer of stack.
    static std::string fresh(const std::string& dir) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    // Declared before stack, whose initializer takes it.
    QtMainQueue main;
    testing::ThumbStack stack;
};

// The order of the bases matters. PreviewPictures comes first because the PreviewWindow
// constructor already takes stack.pictures; as a member the stack would be made too late. On the
// way down the window goes before the pictures it reads.
class PreviewScene final : private PreviewPictures, public PreviewWindow, private PreviewSeat::Source {
public:
    PreviewScene(const Context& c, std::vector<std::string_view> names)
        : PreviewPictures(c), PreviewWindow(stack.pictures) {
        const Items all = libraryItems(c.library);
        // Keeps the order of names, not that of the library, so the first name gets index 0. A
        // name that isn't in the library is skipped.
        for (const std::string_view name : names)
            if (auto it = named(all, name)) files_.push_back(*it);
        // Comes last, as the window asks this object for its files and files_ must be filled by
        // then.
        openFor(*this);
    }
    // Closes while files_ and the Source base still exist; both are gone by the time the
    // PreviewWindow destructor runs.
    ~PreviewScene() override { closePreview(); }

private:
    int previewCount() override { return static_cast<int>(files_.size()); }
    std::optional<PreviewItem> previewItem(int index) override {
        // With two files, indexes 0 and 1 give an item, while -1 and 2 give none.
        if (index < 0 || index >= previewCount()) return std::nullopt;
        const vitrine::Item& it = files_[static_cast<std::size_t>(index)];
        return PreviewItem{it.path, std::string(it.name()), it, false, nullptr};
    }
    bool previewKey(const QKeyEvent&) override { return false; }
    void previewEnded() override {}

    Items files_;
};

// The names are views, not copies. They outlive this call because the callers pass string
// literals.
Scene preview(const char* name, std::vector<std::string_view> files) {
    return {name, {960, 680},
            [files](const Context& c) -> std::unique_ptr<QWidget> { return std::make_unique<PreviewScene>(c, files); },
            [](QWidget& w) { return static_cast<PreviewScene&>(w).settled(); }};
}

const Add previewPicture{preview("preview-picture", {"hero-summit.jpg", "poster-A2.jpg"})};
const Add previewPdf{preview("preview-pdf", {"menu-spring.pdf"})};

// ---- The focus viewer

enum class Shown { picture, video, downloading, noPreview };

// Runs a FocusModel on its own, with a scripted cloud and a list host in place of the main window.
// ready() works in two phases: first the thumbnails of all files, then entering the viewer and
// waiting for what the chosen state should show.
class FocusScene final : public QWidget {
public:
    FocusScene(const Context& c, std::string_view name, Shown shown) : shown_(shown) {
        // Named after the file and the appearance, for instance focus-bag-mockup.jpg-dark, so the
        // light and dark pictures don't share thumbnails or settings.
        const std::string dir = c.home + "/focus-" + std::string(name) +
                                (c.appearance == Appearance::dark ? "-dark" : "-light");
        fs::remove_all(dir);
        fs::create_directories(dir);
        stack_ = std::make_unique<testing::ThumbStack>(dir, main_, nullptr, 2, 4, 1);
        defaults_ = std::make_unique<platform::Settings>(dir + "/defaults.json");
        files_ = libraryItems(c.library);
        // If no file has the name, index_ stays 0 and the first file is shown. The library must
        // not be empty, since files_[index_] is read next.
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (files_[i].name() == name) index_ = i;
        const std::string path = files_[index_].path;
        // Online-only; the download of the one being downloaded waits until it is cancelled.
        if (shown == Shown::downloading || shown == Shown::noPreview) cloud_.online(path);
        // Only this state holds the download back. For noPreview the file is online-only too, but
        // its download may finish, as that state shows a downloaded file.
        if (shown == Shown::downloading) cloud_.gates.hold(path);
        focus_ = std::make_unique<FocusModel>(stack_->thumbs, FocusModel::Setup{
            .main = main_,
            .defaults = *defaults_,
            .makePlayer = qtPlayers(),
            .cloud = &cloud_,
            .fullDir = dir + "/full",
            .full = [shown, full = systemFullPreview(stack_->thumbs.maker())](const vitrine::Item& item) -> std::optional<platform::Image> {
                // Giving no image here is what brings about the state without a larger preview;
                // the other states use the system's maker.
                if (shown == Shown::noPreview) return std::nullopt;
                return full(item);
            },
            .route = {},
            .probe = {},
            .freeUp = [](const vitrine::Item&) {}});
        host_ = std::make_unique<testing::ListFocusHost>(*focus_, stack_->pictures, files_);
        view_ = new FocusView(*host_, this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view_);
        // The neighbours' thumbnails first, as the grid had them.
        stack_->thumbs.want(files_, "main");
    }
    // The view goes first, because as a child widget it would otherwise outlive the host it was
    // built on. The model follows while the cloud, settings and thumbnails it uses still exist.
    ~FocusScene() override {
        delete view_;
        focus_.reset();
    }

    bool ready() {
        // Enters only when each file has its thumbnail in memory or is known to have none, so the
        // filmstrip doesn't start with gaps. The flag makes sure that enter() is called once.
        if (!entered_) {
            for (const auto& it : files_)
                if (!stack_->thumbs.memoryImage(it.thumbKey()) && !failed(it)) return false;
            entered_ = true;
            host_->enter(index_);
            return false;
        }
        const FocusStage& stage = view_->stage();
        // Holds for all four states: no picture during an animation or with a half-loaded
        // filmstrip.
        if (stage.animating() || !stage.strip().loaded()) return false;
        switch (shown_) {
        case Shown::picture: return focus_->sharp();
        case Shown::video: {
            // The cast gives null while there is no player, which counts as not ready. A frame
            // alone isn't enough: the position must also have passed 0.8, so the video is seen
            // playing and not at its start.
            auto* player = dynamic_cast<QtVideoPlayer*>(focus_->player());
            return player && stage.video().hasFrame() && player->position() > 0.8;
        }
        case Shown::downloading: return focus_->downloading() && stage.card().isVisible();
        case Shown::noPreview: return focus_->noPreview() && focus_->tile();
        }
        return false;
    }

private:
    // A file without a status hasn't been settled yet and doesn't count as failed, so ready() goes
    // on waiting for it.
    bool failed(const vitrine::Item& it) const {
        const auto status = stack_->cache.status(it.thumbKey());
        return status && status->status == vitrine::ThumbCache::none;
    }

    Shown shown_;
    QtMainQueue main_;
    // The focus model keeps a pointer to this, so it has to stay declared above focus_.
    testing::ScriptedCloud cloud_;
    std::unique_ptr<testing::ThumbStack> stack_;
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<FocusModel> focus_;
    std::unique_ptr<testing::ListFocusHost> host_;
    Items files_;
    std::size_t index_ = 0;
    bool entered_ = false;
    FocusView* view_ = nullptr;
};

Scene focusScene(const char* scene, std::string_view file, Shown shown) {
    return {scene, {1280, 800},
            [file, shown](const Context& c) -> std::unique_ptr<QWidget> {
                return std::make_unique<FocusScene>(c, file, shown);
            },
            [](QWidget& w) { return static_cast<FocusScene&>(w).ready(); }};
}

const Add focusPicture{focusScene("focus-picture", "bag-mockup.jpg", Shown::picture)};
const Add focusVideo{focusScene("focus-video", "teaser-loop.mp4", Shown::video)};
const Add focusDownloading{focusScene("focus-downloading", "poster-A2.jpg", Shown::downloading)};
const Add focusNoPreview{focusScene("focus-no-preview", "flyer-print.pdf", Shown::noPreview)};

// The real window's viewer: the inspector on the shown file beside the
// stage, the window's buttons and the appearance switch in the bar.
const Add focusDetails{windowScene(
    "focus-details", {.stage = [](WindowStage& s) { s.model.display().setShowInspector(true); },
                      .ready =
                          [](WindowStage& s) {
                              // Entered once the grid shows the library's files.
                              if (!s.model.navigation().focusing()) {
                                  // While the grid doesn't show the file yet, nothing is entered
                                  // and the next poll looks again.
                                  if (const auto item = named(s.model.grid().shown(), "bag-mockup.jpg"))
                                      s.model.enterFocus(*item);
                                  return false;
                              }
                              // Another kind of focus object gives null and so is never ready.
                              auto* focus = dynamic_cast<FocusModel*>(&s.model.focus());
                              return focus != nullptr && focus->sharp();
                          },
                      .size = {1440, 900}})};

} // namespace

} // namespace quorvane::screenshots
