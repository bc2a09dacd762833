// The collections over the designer's library: the page of cards with their
// covers, an open collection under its banner, and an empty one.
#include "tests/screenshots/WindowScene.h"

#include "Vitrine/Grid/GridController.h"

#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/ThumbCache.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane::screenshots {

namespace {

// Files whose thumbnails are stored, newest first.
Paths pictured(AppModel& model) {
    Paths out;
    for (const vitrine::Item& item : model.allItems()) {
        const auto status = model.cache().status(item.thumbKey());
        if (status && status->status == vitrine::ThumbCache::ok) out.push_back(item.path);
    }
    return out;
}

// Makes the collections once a few library files have their thumbnails, so
// the covers have something to show; then `open` runs.
struct Collected {
    std::function<void(WindowStage&)> open;
    bool tilesAfter = false; // the open collection shows files
    // Each appearance's window has a home of its own.
    std::set<std::string> made, opened;

    bool operator()(WindowStage& s) {
        AppModel& model = s.model;
        if (!made.contains(s.home)) {
            const Paths pictures = pictured(model);
            if (pictures.size() < 4) return false;
            // As many as the collections take, the stored pictures first.
            Paths files = pictures;
            for (std::size_t i = 0; files.size() < 8; ++i) files.push_back(pictures[i % pictures.size()]);
            made.insert(s.home);
            const auto make = [&](const char* name, Paths paths) {
                const std::int64_t id = model.library().createCollection(name);
                if (!paths.empty()) model.addToCollection(id, paths);
                return id;
            };
            make("Acme rebrand pitch", {files[0], files[1], files[2], files[3]});
            make("Summit campaign", {files[4], files[5]});
            make("Mood: spring menu", {files[6], files[7], files[2]});
            make("Print proofs", {});
            model.addToCollection(make("Type specimens", {}), Paths{files[1]});
            model.openCollectionsTab();
            return false;
        }
        if (model.userData().collections().size() < 5) return false;
        if (open && !opened.contains(s.home)) {
            open(s);
            opened.insert(s.home);
            return false;
        }
        return !tilesAfter || tilesSettled(s.grid);
    }
};

std::int64_t idOf(AppModel& model, const std::string& name) {
    for (const auto& c : model.userData().collections())
        if (c.name == name) return c.id;
    return 0;
}

WindowSetup collections(std::function<void(WindowStage&)> open, bool tilesAfter) {
    auto state = std::make_shared<Collected>(Collected{std::move(open), tilesAfter, {}, {}});
    return {.ready = [state](WindowStage& s) { return (*state)(s); }, .waitForTiles = false};
}

const Add page{windowScene("collections", collections({}, false))};
const Add opened{windowScene("collection-open", collections(
                                                    [](WindowStage& s) {
                                                        // The program has a mini panel; its button shows then.
                                                        s.model.setPanelMaker(
                                                            [](AppModel&) { return std::unique_ptr<Panel>(); });
                                                        s.model.filters().setCollection(
                                                            idOf(s.model, "Acme rebrand pitch"));
                                                    },
                                                    true))};
const Add emptyOne{windowScene(
    "collection-empty",
    collections([](WindowStage& s) { s.model.filters().setCollection(idOf(s.model, "Print proofs")); }, false))};

} // namespace

} // namespace quorvane::screenshots
