#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/ThumbCache.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

using testing_support::readBytes;
using testing_support::writeBytes;
using vitrine::Item;
namespace fs = std::filesystem;

Item itemAt(std::string path) { return Item{.id = 1, .path = std::move(path), .size = 10, .mtime = 5}; }

TEST_F(ModelTest, ConstructionWiresTheGridAndRunsNoChangeEffect) {
    defaults().setString("displayMode", "list");
    defaults().setString("appearance", "dark");
    AppModel& m = make();

    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(m.counts().status(), "Opening library…");
    EXPECT_EQ(m.live().progress(), "");
    ASSERT_NE(grid, nullptr);
    // The margins and the preview come first, the shared callbacks before the display.
    EXPECT_EQ(grid->log, (std::vector<std::string>{"cloud preview", "insets 16 12", "display, common callbacks set"}));
    EXPECT_EQ(grid->displays.back().mode, GridLayout::Mode::list);
    EXPECT_TRUE(grid->callbacks.onSelection && grid->callbacks.metaFor);

    // Nothing of a change effect ran: no filter run, no appearance applied,
    // no setting written but the workspaces (and the allowed volumes).
    EXPECT_EQ(m.filterGen(), 0);
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(grid->itemsSet, 0);
    for (const std::string& key : defaults().keys()) {
        EXPECT_TRUE(key == "workspaces" || key == "allowedVolumes" || key == "displayMode" || key == "appearance")
            << key;
    }
    EXPECT_EQ(m.library().directory(), home.data() + "/co.vorlk.vitrine");
    EXPECT_EQ(m.cache().capBytes(), 2'147'483'648);
    EXPECT_TRUE(fs::exists(m.cache().dir() + "/.refreshed-eps-renderer-1"));
}

TEST_F(ModelTest, DamagedLibraryIsKeptAndReportedAfterTheEpsPass) {
    const std::string libraryDir = home.data() + "/co.vorlk.vitrine";
    fs::create_directories(libraryDir);
    const std::string damaged(8192, 'd');
    writeBytes(libraryDir + "/library.sqlite", damaged);
    bool passRanFirst = false;
    alerts.onMessage = [&](const std::string&, const std::string&) {
        passRanFirst = fs::exists(vitrine::ThumbCache::defaultDirectory() + "/.refreshed-eps-renderer-1");
    };

    AppModel& m = make();

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Quorvane started a new library");
    EXPECT_TRUE(passRanFirst);
    const std::string& info = alerts.shown[0].informative;
    const std::string prefix = "The old one was damaged and couldn't be opened. It has been kept, not deleted, in:\n";
    ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
    const std::string keptIn = info.substr(prefix.size(), info.find('\n', prefix.size()) - prefix.size());
    EXPECT_EQ(readBytes(keptIn + "/library.sqlite"), damaged);
    EXPECT_TRUE(info.ends_with("\n\nContact support if you need its tags or collections back."));
    EXPECT_TRUE(m.library().loadItems().empty());
    EXPECT_TRUE(exits.empty());
}

TEST_F(ModelTest, UnopenableLibraryOrCacheAlertsAndExitsWithOne) {
    for (const std::string blocked : {"data", "cache"}) {
        SCOPED_TRACE(blocked);
        XdgHome fresh;
        alerts.shown.clear();
        exits.clear();
        grid = nullptr;
        // A file where the folder must be.
        writeBytes((blocked == "data" ? fresh.data() : fresh.cache()) + "/co.vorlk.vitrine", "x");
        defaults_.reset();

        EXPECT_EQ(AppModel::make(setup()), nullptr);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].text, "Quorvane couldn't open its library.");
        EXPECT_FALSE(alerts.shown[0].informative.empty());
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_EQ(grid, nullptr);
    }
}

TEST_F(ModelTest, SelectingShowsTheInspectorOnlyForAnItem) {
    defaults().setBool("showInspector", false);
    AppModel& m = make();
    grid->callbacks.onSelection({});
    EXPECT_FALSE(m.display().showInspector());
    EXPECT_FALSE(defaults().contains("showInspector") && *defaults().boolValue("showInspector"));

    grid->callbacks.onSelection({itemAt("/p/a.png")});
    EXPECT_EQ(m.navigation().selection().size(), 1u);
    EXPECT_TRUE(m.display().showInspector());
    EXPECT_EQ(defaults().boolValue("showInspector"), true);
}

TEST_F(ModelTest, MarkingPrivateAndShowingTheFolderUseTheParentFolder) {
    AppModel& m = make();
    grid->callbacks.onMarkPrivate(itemAt("/p/q/a.png"));
    EXPECT_EQ(m.scope().privateFolders(), std::vector<std::string>{"/p/q"});
    EXPECT_EQ(defaults().stringList("privateFolders"), std::vector<std::string>{"/p/q"});
    const auto generation = m.scopeGeneration();
    EXPECT_EQ(generation, 1);

    // Already private: no change and no scope reset.
    grid->callbacks.onMarkPrivate(itemAt("/p/q/b.png"));
    EXPECT_EQ(m.scope().privateFolders().size(), 1u);
    EXPECT_EQ(m.scopeGeneration(), generation);
    EXPECT_FALSE(grid->callbacks.isHomeFile(itemAt("/p/q/b.png")));

    // A path without "/" names no folder.
    grid->callbacks.onMarkPrivate(itemAt("loose.png"));
    grid->callbacks.onShowFolder(itemAt("loose.png"));
    EXPECT_EQ(m.scope().privateFolders().size(), 1u);
    EXPECT_FALSE(m.filters().folder());

    grid->callbacks.onShowFolder(itemAt("/p/q/a.png"));
    EXPECT_EQ(m.filters().folder(), "/p/q");
    EXPECT_EQ(m.placeName(), "q");
}

} // namespace
} // namespace quorvane::testing
