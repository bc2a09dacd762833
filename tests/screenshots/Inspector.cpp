// The inspector over the designer's library with the real model, real
// thumbnails, file details and large previews: a photograph with its tags,
// note, rating, formats and look-alikes; a thirteen-page PDF on its turned
// third page; a video; three
// files selected; and the column of a photograph's look-alikes. Which files
// look alike is told, not computed, so the pictures stay the same.
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/screenshots/Screenshots.h"

#include "Platform/Settings.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Viewers/InspectorBlocks.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

// Brings the inspector column, without a window around it, to one of five states for a picture.
// The constructor builds a real application model, lists the library's files, makes a separate
// inspector whose look-alikes are fixed, and picks the subject. ready() then advances a step per
// call: it waits for the needed thumbnails, creates the view, and waits for details, preview, page
// or tiles as the shot requires. Model and inspector share one thumbnail service, which ties the
// steps together. Alerts from the model are dropped.
class QuietAlerts final : public Alerts {
public:
    void message(const std::string&, const std::string&) override {}
};

// The similar shot is prepared exactly like picture and goes one step further in ready(). The many
// shot has no single subject and works through the model's selection.
enum class Shot { picture, pdf, video, many, similar };

class InspectorScene final : public QWidget {
public:
    InspectorScene(const Context& c, Shot shot) : shot_(shot) {
        defaults_ = std::make_unique<platform::Settings>(platform::Settings::pathFor(vitrine::Brand::bundleID));
        // Requests to change the appearance, quit or print end in empty functions, so the model
        // cannot disturb the program that takes the pictures.
        model_ = AppModel::make({.defaults = *defaults_,
                                 .main = main_,
                                 .clock = platform::systemClock(),
                                 .alerts = alerts_,
                                 .makeGrid = [this](vitrine::ThumbnailService& thumbs) -> std::unique_ptr<Grid> {
                                     return std::make_unique<GridController>(thumbs, GridController::Setup{.main = main_});
                                 },
                                 .applyAppearance = [](Appearance) {},
                                 .exit = [](int) {},
                                 .print = [](const std::string&) {}});
        for (const auto& entry : fs::recursive_directory_iterator(fs::absolute(c.library)))
            if (entry.is_regular_file())
                files_.push_back(libraryItem(entry.path().string(), static_cast<std::int64_t>(files_.size())));
        // A directory walk has no defined order, so the list is sorted by path to come out the
        // same each time. The ids were given during the walk and still follow its order.
        std::ranges::sort(files_, {}, &vitrine::Item::path);

        const vitrine::Item hero = file("hero-summit.jpg");
        // The order matters: the scores below fall along this list, so the first file is the
        // closest match.
        const std::vector<vitrine::Item> alike{file("IMG_0412.jpg"), file("IMG_0414.jpg"), file("poster-A2.jpg"),
                                               file("IMG_0413.jpg"), file("bag-mockup.jpg"), file("IMG_0415.jpg"),
                                               file("<img src=x> moodboard.png")};
        inspector_ = std::make_unique<InspectorModel>(
            model_->thumbs(),
            InspectorModel::Setup{
                .main = main_,
                .work = work_,
                .hasPrint = [this, hero](std::int64_t key) { return key == hero.thumbKey(); },
                .nearest = [alike](std::int64_t, int, const std::function<bool(std::int64_t)>&) {
                    InspectorModel::Scored scored;
                    // The step is subtracted before each use, so the first file scores 0.90, the
                    // second 0.86 and the seventh 0.66. The arguments are ignored, and any key
                    // gets the same answer.
                    float score = 0.94f;
                    for (const auto& item : alike) scored.emplace_back(item.thumbKey(), score -= 0.04f);
                    return scored;
                }});
        inspector_->setApp(InspectorModel::App{
            .itemCount = [this] { return files_.size(); },
            .scopeGeneration = [] { return std::int64_t{0}; },
            .similarCandidates = [this](std::function<void(ItemsByKey)> done) {
                ItemsByKey byKey;
                // If two files had the same thumbnail key, emplace would keep the first one in
                // path order.
                for (const auto& f : files_) byKey.emplace(f.thumbKey(), f);
                done(std::move(byKey));
            }});
        // The inspector is told of fresh thumbnails, as the model's own is.
        model_->thumbs().addReadyListener([this](const std::vector<vitrine::ThumbnailService::Thumb>& batch) {
            // Thumbnails start arriving before ready() has shown an item, and there is nothing to
            // update until then.
            if (!inspector_->item()) return;
            for (const auto& t : batch)
                if (t.key == inspector_->item()->thumbKey()) inspector_->setThumb(model_->thumbs().memoryImage(t.key));
        });
        // Under a source of its own: the main grid's list replaces "main".
        model_->thumbs().want(files_, "panel");

        switch (shot) {
        case Shot::picture:
        case Shot::similar: {
            // Rating, tags and note are stored through the model before the inspector shows the
            // file, so they are there when its view is made.
            model_->rate({hero}, 4);
            model_->editTags({hero}, {"outdoor", "Campaign", "hero", "print"}, {});
            model_->setNote(hero, "Final crop approved by Acme. Use the warmer grade for print.");
            // Gives hero-summit.tif beside hero-summit.jpg, as a path only. The grid is then told
            // that the two belong together and that the second is hidden under the first.
            vitrine::Item tif = hero;
            tif.path.replace(tif.path.size() - 3, 3, "tif");
            model_->grid().setItems(files_, {{hero.path, {hero, tif}}}, {{tif.path, hero.path}});
            subject_ = hero;
            break;
        }
        case Shot::pdf: subject_ = file("brand-book.pdf"); break;
        case Shot::video: subject_ = file("teaser-loop.mp4"); break;
        case Shot::many:
            // The subject stays empty here, so the inspector's own item is never set and the view
            // has only the model's selection to go by.
            model_->navigation().setSelection({hero, file("poster-A2.jpg"), file("bag-mockup.jpg")});
            model_->rate({file("poster-A2.jpg")}, 3);
            break;
        }
        // Collects what ready() must wait for: eight files for picture and similar (the subject
        // and seven look-alikes), one for the PDF or the video, none for many.
        if (subject_) shown_.push_back(*subject_);
        if (shot == Shot::picture || shot == Shot::similar) shown_.insert(shown_.end(), alike.begin(), alike.end());
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }

    // The view goes first because it refers to the model and the inspector; left to the widget's
    // base class, it would be deleted after both. Waiting for the pool then lets running jobs end
    // while the inspector still exists. Deleting is harmless if the view was never made.
    ~InspectorScene() override {
        delete view_;
        work_.waitIdle();
    }

    bool ready() {
        // Look-alikes and tiles read only cached thumbnails: the files are
        // shown once every thumbnail is there, as in a library long indexed.
        if (!view_) {
            for (const auto& f : shown_)
                if (!model_->thumbs().memoryImage(f.thumbKey())) return false;
            if (subject_) inspector_->show(subject_);
            view_ = new InspectorView(*model_, *inspector_, InspectorView::threeColumns(), this);
            layout_->addWidget(view_);
            // The new view gets at least one turn of the event loop before anything is judged
            // finished.
            return false;
        }
        if (shot_ == Shot::many) return true;
        if (!inspector_->thumb() || !inspector_->details().pixels) return false;
        // An online-only file is not held up for its large preview; every other subject must have
        // one.
        if (!inspector_->online() && !inspector_->large()) return false;
        if (shot_ == Shot::pdf) {
            // The third page, which its rotation turns upright.
            if (inspector_->page() != 2) inspector_->showPage(2);
            // Pages count from zero, so page 2 is the third. The scene waits here until the page's
            // image is there.
            if (!inspector_->pageImage()) return false;
        }
        if (shot_ == Shot::picture || shot_ == Shot::similar) {
            // Seven is the length of the fixed look-alike list, so a partly filled column does not
            // pass.
            if (inspector_->similar().size() < 7) return false;
            // The anchor is taken from the current item before another one is shown, which keeps
            // the column on the first photograph. Returning false sends the newly shown file
            // through the thumbnail, details and preview checks above.
            if (shot_ == Shot::similar && !inspector_->similarAnchor()) {
                inspector_->setSimilarAnchor(inspector_->item());
                inspector_->show(file("IMG_0414.jpg")); // a look-alike clicked: its tile has the ring
                return false;
            }
            // Refreshed first, so that the tiles examined next reflect the inspector's present
            // state. Hidden tiles are skipped, as they do not appear in the picture.
            view_->refreshNow();
            for (SimilarTile* tile : view_->findChildren<SimilarTile*>())
                if (tile->isVisible() && !tile->showsPicture()) return false;
        }
        view_->refreshNow();
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color());
    }

private:
    // Finds the first file of that name in path order. An unknown name gives an empty item and no
    // error, so the names used in this scene must match those in the library.
    vitrine::Item file(std::string_view name) const {
        const auto found = std::ranges::find(files_, name, &vitrine::Item::name);
        return found == files_.end() ? vitrine::Item{} : *found;
    }

    Shot shot_;
    QtMainQueue main_;
    QuietAlerts alerts_;
    // Declared before the model, which is built on it, and therefore destroyed after it. In the
    // same way the worker pool outlives the inspector that uses it.
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<AppModel> model_;
    platform::WorkerPool work_{"shot-work", 2, platform::Priority::userInitiated};
    std::unique_ptr<InspectorModel> inspector_;
    std::vector<vitrine::Item> files_;
    std::optional<vitrine::Item> subject_;
    std::vector<vitrine::Item> shown_; // files whose thumbnails the picture needs
    InspectorView* view_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

// All shots share a width of 304 and differ in height. The cast in the check holds because the
// widget comes from the factory of the same scene.
Scene scene(const char* name, Shot shot, int height) {
    return {name, {304, height},
            [shot](const Context& c) -> std::unique_ptr<QWidget> { return std::make_unique<InspectorScene>(c, shot); },
            [](QWidget& w) { return static_cast<InspectorScene&>(w).ready(); }};
}

const Add picture{scene("inspector-picture", Shot::picture, 1500)};
const Add pdf{scene("inspector-pdf", Shot::pdf, 900)};
const Add video{scene("inspector-video", Shot::video, 940)};
const Add many{scene("inspector-many", Shot::many, 600)};
const Add similar{scene("inspector-similar", Shot::similar, 760)};

} // namespace

} // namespace quorvane::screenshots
