/*
 * Checks the grid's context menu in its two stages: gridMenu turns a set of facts about the
 * selected files into a tree of entries, and makeMenu turns such a tree into a QMenu that hands
 * the chosen entry to a callback. The first two tests need no widget; they flatten the tree into
 * text and compare it whole, so a changed title, order, separator, key or enabled state shows up.
 * The last one triggers actions of the real menu and compares what the callback recorded.
 */
#include "Vitrine/Grid/GridMenus.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// The menu as lines: "Title [key] (off)", submenus indented, "-" for a line.
std::vector<std::string> lines(const std::vector<MenuEntry>& entries, const std::string& indent = "") {
    std::vector<std::string> out;
    for (const MenuEntry& e : entries) {
        if (e.separator) {
            out.push_back(indent + "-");
            continue;
        }
        std::string line = indent + e.title.toStdString();
        if (!e.key.isEmpty()) line += " [" + e.key.toStdString() + "]";
        if (!e.enabled) line += " (off)";
        out.push_back(line);
        // Children follow their parent directly, two spaces deeper, so a separator inside a
        // submenu reads "  -" and cannot be taken for one at the top level.
        for (auto& sub : lines(e.submenu, indent + "  ")) out.push_back(sub);
    }
    return out;
}

// Searches depth first and compares whole titles, so "Brand" does not match "Remove from “Brand”".
// The result points into the given entries and is valid only as long as they are; menus built on
// the spot are therefore only compared with null below.
const MenuEntry* find(const std::vector<MenuEntry>& entries, const QString& title) {
    for (const MenuEntry& e : entries) {
        if (e.title == title) return &e;
        if (const MenuEntry* sub = find(e.submenu, title)) return sub;
    }
    return nullptr;
}

} // namespace

TEST(GridMenus, OneLocalFile) {
    MenuFacts facts;
    facts.count = 1;
    facts.anyLocal = true;
    EXPECT_EQ(lines(gridMenu(facts)),
              (std::vector<std::string>{"Open", "Preview", "Show in File Manager", "Copy Path", "Find Similar", "-",
                                        "Rating", "  None [0]", "  ★ [1]", "  ★★ [2]", "  ★★★ [3]", "  ★★★★ [4]",
                                        "  ★★★★★ [5]", "Add to Collection", "  New Collection…", "Add Tags… [t]", "-",
                                        "Send to Home", "Folder", "  Show Only This Folder", "  Send Folder to Home",
                                        "  Never Index This Folder"}));
    // Facts left at their defaults give no entries at all, rather than a menu of disabled ones.
    EXPECT_TRUE(gridMenu({}).empty());
}

TEST(GridMenus, SeveralOnlineOnlyHomeFilesInACollection) {
    MenuFacts facts;
    facts.count = 3;
    // With no local file among them, Open stays in the menu but is disabled and says why. Three
    // files also bring counts into the titles and drop Find Similar and the Folder submenu.
    facts.anyLocal = false;
    facts.allHome = true;
    facts.collections = {{7, "Print & Web"}, {9, "Brand"}};
    facts.current = CollectionRef{9, "Brand"};
    // Unsorted and with a duplicate on purpose: the Remove Tag submenu must list a, b, c, each
    // once.
    facts.tags = {"b", "a", "a", "c"};
    const auto menu = gridMenu(facts);
    EXPECT_EQ(lines(menu),
              (std::vector<std::string>{"Open (online-only: reveal it in the file manager instead) (off)", "Preview",
                                        "Show in File Manager", "Copy 3 Paths", "-", "Rating", "  None [0]", "  ★ [1]",
                                        "  ★★ [2]", "  ★★★ [3]", "  ★★★★ [4]", "  ★★★★★ [5]", "Add to Collection",
                                        "  Print & Web", "  Brand", "  -", "  New Collection…", "Remove from “Brand”",
                                        "Add Tags… [t]", "Remove Tag", "  a", "  b", "  c", "-",
                                        "Remove 3 Files from Home"}));
    // What an entry acts on travels in tag: the collection's id, the number of stars, or -1 for a
    // collection yet to be made. Tag names travel in tagText instead.
    EXPECT_EQ(find(menu, "Print & Web")->tag, 7);
    EXPECT_EQ(find(menu, "New Collection…")->tag, -1);
    EXPECT_EQ(find(menu, "Remove from “Brand”")->action, GridAction::removeFromCollection);
    EXPECT_EQ(find(menu, "Remove from “Brand”")->tag, 9);
    EXPECT_EQ(find(menu, "b")->tagText, "b");
    EXPECT_EQ(find(menu, "★★★")->tag, 3);
    EXPECT_EQ(find(menu, "Remove 3 Files from Home")->action, GridAction::unmarkFiles);

    facts.count = 2;
    facts.allHome = false;
    EXPECT_NE(find(gridMenu(facts), "Send 2 Files to Home"), nullptr);
    facts.count = 1;
    facts.allHome = true;
    EXPECT_NE(find(gridMenu(facts), "Remove from Home"), nullptr);
}

TEST(GridMenus, TheQtMenuShowsNamesAsTheyAreAndRunsTheChosenEntry) {
    MenuFacts facts;
    facts.count = 1;
    facts.anyLocal = true;
    facts.collections = {{7, "Print & Web"}};
    facts.tags = {"r&d"};
    std::vector<std::pair<GridAction, std::int64_t>> ran;
    // The entries passed in are a temporary that is gone after this statement, while the actions
    // are triggered later, so the menu cannot depend on that vector.
    const auto menu = makeMenu(gridMenu(facts), [&](const MenuEntry& e) { ran.emplace_back(e.action, e.tag); }, nullptr);
    QAction* collection = nullptr;
    QAction* tag = nullptr;
    QAction* four = nullptr;
    for (QAction* top : menu->actions()) {
        if (!top->menu()) continue;
        for (QAction* a : top->menu()->actions()) {
            // Qt takes a single & in an action's text as the mark of a mnemonic, so a literal one
            // must be doubled: "r&d" is held as "r&&d" and shown as "r&d".
            if (a->text() == "Print && Web") collection = a;
            if (a->text() == "r&&d") tag = a;
            if (a->text() == "★★★★") four = a;
        }
    }
    ASSERT_TRUE(collection && tag && four);
    EXPECT_EQ(four->shortcut(), QKeySequence("4"));
    collection->trigger();
    four->trigger();
    // One call per trigger, in the order triggered. The tag entry was only looked up for its text,
    // so it adds nothing here.
    EXPECT_EQ(ran, (std::vector<std::pair<GridAction, std::int64_t>>{{GridAction::addToCollection, 7},
                                                                     {GridAction::rate, 4}}));
}
