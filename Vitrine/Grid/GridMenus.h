// The grid's context menu: which entries it holds for a selection, with
// their titles, keys and actions (a plain table, built anew for every
// right-click), and the Qt menu made from that table.
#pragma once

#include "Vitrine/Model/Grid.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace quorvane {

enum class GridAction {
    none,
    open,
    quickLook,
    reveal,
    copyPaths,
    findSimilar,
    rate,
    addToCollection,
    removeFromCollection,
    addTags,
    removeTag,
    markFiles,
    unmarkFiles,
    showFolder,
    markPrivate,
    neverIndex,
};

struct MenuEntry {
    QString title; // names and tags as they are; the Qt menu keeps "&" literal
    GridAction action = GridAction::none;
    std::int64_t tag = 0;   // a rating, a collection id (-1: a new collection)
    std::string tagText;    // the tag a "Remove Tag" entry removes
    QString key;            // the key shown beside the title, without modifiers
    bool enabled = true;
    bool separator = false;
    std::vector<MenuEntry> submenu;

    static MenuEntry line();
};

// What the menu is built from.
struct MenuFacts {
    std::size_t count = 0;      // selected files
    bool anyLocal = false;      // at least one of them is on this computer now
    bool allHome = false;       // every one is a Home file
    std::vector<CollectionRef> collections;
    std::optional<CollectionRef> current; // the collection the grid shows
    std::vector<std::string> tags;        // the files' tags, repeats allowed
};

// No entries for an empty selection.
std::vector<MenuEntry> gridMenu(const MenuFacts& facts);

// The menu of the entries; choosing one calls `run` with it.
std::unique_ptr<QMenu> makeMenu(const std::vector<MenuEntry>& entries,
                                const std::function<void(const MenuEntry&)>& run, QWidget* parent);

} // namespace quorvane
