// The strip above the grid and what hangs off it: search open with chips,
// the Filters drop-down with tags and colours, the View drop-down in grid
// and list layouts, the selection bar, and the first-run screen's phases.
#include "tests/screenshots/WindowScene.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "tests/Vitrine/support/ModelProbe.h"

namespace quorvane::screenshots {
namespace {

using vitrine::ColorName;

// A query that finds the client's files, beside a date chip they all pass.
const Add search{windowScene("header-search", {.stage =
                                                   [](WindowStage& s) {
                                                       // All three steps only change the model's state; the
                                                       // filtered list is awaited in the check below.
                                                       s.model.filters().setDate(DateRange::year);
                                                       s.model.startSearch();
                                                       s.model.filters().setQuery("harbor");
                                                   },
                                               .ready =
                                                   [](WindowStage& s) {
                                                       // Both bounds are needed. With 40 files, 40 shown
                                                       // means the query has not taken effect yet and 0
                                                       // means there is nothing to picture, while 6 passes.
                                                       // As the date lets every file through, a shorter
                                                       // list is the query's doing.
                                                       return !s.model.grid().shown().empty() &&
                                                              s.model.grid().shown().size() < s.model.allItems().size();
                                                   }})};

// Real tags on the designer's files, so the counts are the model's own.
const Add filters{windowScene("header-filters-menu", {.stage =
                                                          [](WindowStage& s) {
                                                              const Items& all = s.model.allItems();
                                                              const std::vector<std::string> tags{
                                                                  "brand", "print",  "logo", "client-acme", "draft",
                                                                  "final", "social", "web",  "2024",        "archive"};
                                                              // Tag number t goes on every (t + 1)th file, which
                                                              // gives the tags different counts. With 30 files,
                                                              // "brand" gets 30, "print" 15, "logo" 10 and
                                                              // "archive" 3. The first file carries all ten, so
                                                              // even a very small library has each tag at least
                                                              // once.
                                                              for (std::size_t t = 0; t < tags.size(); ++t) {
                                                                  Items some;
                                                                  for (std::size_t i = 0; i < all.size(); i += t + 1)
                                                                      some.push_back(all[i]);
                                                                  s.model.editTags(some, {tags[t]}, {});
                                                              }
                                                              s.model.navigation().setMenu(AppModel::DropMenu::filters);
                                                          },
                                                      .ready =
                                                          [](WindowStage& s) {
                                                              // Ten is the number of tags staged above. Until the
                                                              // model has counted them all, the menu would be
                                                              // pictured with some missing.
                                                              if (s.model.counts().tagCounts().size() < 10)
                                                                  return false;
                                                              // The filters are chosen only after the counts have
                                                              // arrived, and the empty check makes that happen
                                                              // once, although this function is called many times.
                                                              if (s.model.filters().tags().empty()) {
                                                                  s.model.filters().setTags({"print"});
                                                                  s.model.filters().setColors({ColorName::red});
                                                              }
                                                              // True is returned even on the call that sets the
                                                              // filters. The window scene wants ten good calls in
                                                              // a row, which leaves the model and the menu time to
                                                              // follow.
                                                              return true;
                                                          }})};

// Gives a setup without a check of its own, so the window scene's general conditions decide when
// it is ready. The mode is captured by value because the stage function runs long after this call
// has returned.
WindowSetup viewMenu(GridLayout::Mode mode) {
    return {.stage = [mode](WindowStage& s) {
        s.model.display().setDisplayMode(mode);
        s.model.navigation().setMenu(AppModel::DropMenu::view);
    }};
}
const Add viewGrid{windowScene("header-view-menu-grid", viewMenu(GridLayout::Mode::grid))};
const Add viewList{windowScene("header-view-menu-list", viewMenu(GridLayout::Mode::list))};

// The stage only narrows the list to one folder. Selecting has to wait for the check, since the
// rows do not exist until the filter has run.
const Add selection{windowScene("header-selection-bar",
                                {.stage = [](WindowStage& s) { s.model.filters().setFolder(s.library + "/Clients"); },
                                 .ready =
                                     [](WindowStage& s) {
                                         const Items& shown = s.model.grid().shown();
                                         // Rows 0 to 2 are selected below, so at least three files
                                         // must be shown.
                                         if (shown.size() < 3) return false;
                                         // Selected in the grid, as a click would.
                                         GridView& view = *s.grid.view();
                                         // The model's selection is compared, not the view's,
                                         // because the bar is drawn from the model. If a refreshed
                                         // list drops the selection, a later call makes it again.
                                         if (s.model.navigation().selection().size() != 3) {
                                             // Selecting adds to what is there. Without clearing,
                                             // a leftover row 5 would make four with rows 0 to 2,
                                             // and the count of three would not be reached.
                                             view.clearSelection();
                                             for (int row = 0; row < 3; ++row)
                                                 view.selectionModel()->select(view.model()->index(row, 0),
                                                                               QItemSelectionModel::Select);
                                         }
                                         // Read afresh after selecting, so the scene is ready only
                                         // once the model itself reports three files.
                                         return s.model.navigation().selection().size() == 3;
                                     }})};

// The model's own first index ends the setting-up phase and clears the
// refused folders: each turn puts the scene's state back.
void settingUpState(WindowStage& s) {
    // The window scene switches the first-run screen off just before it calls the stage function,
    // so it has to be switched on again here.
    ModelProbe::setFirstRun(s.model, true);
    ModelProbe::setFirstRunIndexed(s.model, false);
    ModelProbe::setFirstRunFound(s.model, 312);
    // The sources are handed over as plain names, so the picture does not depend on which folders
    // the scene's home contains.
    ModelProbe::setFirstRunSources(s.model, {"Desktop", "Documents", "Downloads", "Pictures", "Google Drive", "Studio",
                                             "Archive", "Projects"});
}
// Differs from the setting-up state in the indexed flag, which moves the screen to its second
// phase, and in the refused folder.
void readyState(WindowStage& s) {
    ModelProbe::setFirstRun(s.model, true);
    ModelProbe::setFirstRunIndexed(s.model, true);
    ModelProbe::setFirstRunFound(s.model, 1234);
    // Set only when the list is empty, so a call made because of the count alone leaves an
    // existing list as it is.
    if (s.model.indexing().denied().empty()) ModelProbe::setDenied(s.model, {s.home + "/Private"});
}

const Add settingUp{windowScene("first-run-setting-up", {.stage = settingUpState,
                                                         .ready =
                                                             [](WindowStage& s) {
                                                                 // The flag turning true is the sign that the model's
                                                                 // own index has finished, and then the whole state
                                                                 // is put back, not just the flag.
                                                                 if (s.model.indexing().firstRunIndexed())
                                                                     settingUpState(s);
                                                                 return true;
                                                             },
                                                         .waitForTiles = false})};

// The indexed flag cannot show here that the model has overwritten the state, since it is true
// both as staged and after a real index. The refused folders and the count are watched instead.
const Add ready{windowScene("first-run-ready", {.stage = readyState,
                                                .ready =
                                                    [](WindowStage& s) {
                                                        // Either sign is enough: an emptied folder list, or
                                                        // a count other than the staged 1234, such as 40
                                                        // from a real index.
                                                        if (s.model.indexing().denied().empty() ||
                                                            s.model.indexing().firstRunFound() != 1234)
                                                            readyState(s);
                                                        return true;
                                                    },
                                                .waitForTiles = false})};

} // namespace
} // namespace quorvane::screenshots
