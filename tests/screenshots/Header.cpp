// The strip above the grid and what hangs off it: search open with chips,
// the Filters drop-down with tags and colours, the View drop-down in grid
// and list layouts, the selection bar, and the first-run screen's phases.
#include "tests/screenshots/WindowScene.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Model/AppModel.h"
#include "tests/Vitrine/support/ModelProbe.h"

namespace quorvane::screenshots {
namespace {

using vitrine::ColorName;

const Add search{windowScene("header-search", {.stage = [](WindowStage& s) {
                                                   s.model.setColors({ColorName::blue, ColorName::red});
                                                   s.model.setMinRating(3);
                                                   s.model.setTags({"brand", "print"});
                                                   s.model.startSearch();
                                                   s.model.setQuery("poster");
                                               },
                                               .waitForTiles = false})};

const Add filters{windowScene("header-filters-menu", {.stage = [](WindowStage& s) {
                                                          ModelProbe::setTagCounts(
                                                              s.model, {{"brand", 1204}, {"print", 312}, {"logo", 96},
                                                                        {"client-acme", 54}, {"draft", 41},
                                                                        {"final", 38}, {"social", 22}, {"web", 17},
                                                                        {"2024", 9}, {"archive", 3}});
                                                          ModelProbe::setColorCounts(
                                                              s.model, {{ColorName::red, 120}, {ColorName::orange, 64},
                                                                        {ColorName::yellow, 12}, {ColorName::blue, 1204},
                                                                        {ColorName::black, 300}, {ColorName::white, 410},
                                                                        {ColorName::grey, 77}});
                                                          s.model.setDate(DateRange::month);
                                                          s.model.setColors({ColorName::blue});
                                                          s.model.setTags({"print"});
                                                          s.model.setMenu(AppModel::DropMenu::filters);
                                                      }})};

WindowSetup viewMenu(GridLayout::Mode mode) {
    return {.stage = [mode](WindowStage& s) {
        s.model.setDisplayMode(mode);
        s.model.setMenu(AppModel::DropMenu::view);
    }};
}
const Add viewGrid{windowScene("header-view-menu-grid", viewMenu(GridLayout::Mode::grid))};
const Add viewList{windowScene("header-view-menu-list", viewMenu(GridLayout::Mode::list))};

const Add selection{windowScene("header-selection-bar", {.stage = [](WindowStage& s) {
                                                             s.model.setFolder(s.library + "/Clients");
                                                         },
                                                         .ready = [](WindowStage& s) {
                                                             const Items& shown = s.model.grid().shown();
                                                             if (shown.size() < 3) return false;
                                                             if (s.model.selection().size() != 3)
                                                                 s.model.setSelection({shown.begin(), shown.begin() + 3});
                                                             return true;
                                                         }})};

const Add settingUp{windowScene("first-run-setting-up", {.stage = [](WindowStage& s) {
                                                             ModelProbe::setFirstRun(s.model, true);
                                                             ModelProbe::setFirstRunIndexed(s.model, false);
                                                             ModelProbe::setFirstRunFound(s.model, 312);
                                                             ModelProbe::setFirstRunSources(
                                                                 s.model, {"Desktop", "Documents", "Downloads",
                                                                           "Pictures", "Google Drive", "Studio",
                                                                           "Archive", "Projects"});
                                                         },
                                                         .waitForTiles = false})};

const Add ready{windowScene("first-run-ready", {.stage = [](WindowStage& s) {
                                                    ModelProbe::setFirstRun(s.model, true);
                                                    ModelProbe::setFirstRunIndexed(s.model, true);
                                                    ModelProbe::setFirstRunFound(s.model, 1234);
                                                    ModelProbe::setDenied(s.model, {s.home + "/Private"});
                                                },
                                                .waitForTiles = false})};

} // namespace
} // namespace quorvane::screenshots
