/*
 * Turns the facts about a selection into a table of menu entries, and such a table into a Qt menu.
 * The table is plain data: an entry that does something carries its action with a number or a text
 * beside it, so the receiver of a chosen entry needs nothing else from the menu. Entries appear on
 * screen in the order they are added.
 */
#include "Vitrine/Grid/GridMenus.h"

#include "Vitrine/Platform/PlainText.h"

#include <QKeySequence>
#include <QMenu>

#include <set>

namespace quorvane {

MenuEntry MenuEntry::line() {
    MenuEntry e;
    e.separator = true;
    return e;
}

namespace {

MenuEntry entry(QString title, GridAction action, std::int64_t tag = 0, QString key = {}) {
    MenuEntry e;
    e.title = std::move(title);
    e.action = action;
    e.tag = tag;
    e.key = std::move(key);
    return e;
}

// The action stays none, because fill recognises a parent by its non-empty submenu; with an empty
// list it would come out as an ordinary entry.
MenuEntry parent(QString title, std::vector<MenuEntry> submenu) {
    MenuEntry e;
    e.title = std::move(title);
    e.submenu = std::move(submenu);
    return e;
}

} // namespace

std::vector<MenuEntry> gridMenu(const MenuFacts& f) {
    std::vector<MenuEntry> menu;
    const std::size_t n = f.count;
    if (n == 0) return menu;

    MenuEntry open = entry(QStringLiteral("Open"), GridAction::open);
    // One local file is enough to keep this enabled: GridView::openSelected leaves the online-only
    // files of a mixed selection out.
    if (!f.anyLocal) {
        open.title = QStringLiteral("Open (online-only: reveal it in the file manager instead)");
        open.enabled = false;
    }
    menu.push_back(open);
    menu.push_back(entry(QStringLiteral("Preview"), GridAction::quickLook));
    menu.push_back(entry(QStringLiteral("Show in File Manager"), GridAction::reveal));
    menu.push_back(entry(n == 1 ? QStringLiteral("Copy Path") : QStringLiteral("Copy %1 Paths").arg(n),
                         GridAction::copyPaths));
    if (n == 1) menu.push_back(entry(QStringLiteral("Find Similar"), GridAction::findSimilar));
    menu.push_back(MenuEntry::line());

    std::vector<MenuEntry> rating{entry(QStringLiteral("None"), GridAction::rate, 0, QStringLiteral("0"))};
    // The tag carries the rating: for 3 the title is three star characters, the tag 3 and the key
    // "3".
    for (int stars = 1; stars <= 5; ++stars)
        rating.push_back(entry(QString(stars, QChar(0x2605)), GridAction::rate, stars, QString::number(stars)));
    menu.push_back(parent(QStringLiteral("Rating"), std::move(rating)));

    std::vector<MenuEntry> collections;
    for (const auto& [id, name] : f.collections)
        collections.push_back(entry(QString::fromStdString(name), GridAction::addToCollection, id));
    // Without this check a menu with no collections would begin with a separator.
    if (!collections.empty()) collections.push_back(MenuEntry::line());
    collections.push_back(entry(QStringLiteral("New Collection…"), GridAction::addToCollection, -1));
    menu.push_back(parent(QStringLiteral("Add to Collection"), std::move(collections)));
    if (f.current) {
        menu.push_back(entry(QStringLiteral("Remove from “") + QString::fromStdString(f.current->second) +
                                 QStringLiteral("”"),
                             GridAction::removeFromCollection, f.current->first));
    }

    menu.push_back(entry(QStringLiteral("Add Tags…"), GridAction::addTags, 0, QStringLiteral("t")));
    // The set drops repeats and sorts: files tagged {b, a} and {b} give the entries a, b.
    const std::set<std::string> tags(f.tags.begin(), f.tags.end());
    if (!tags.empty()) {
        std::vector<MenuEntry> remove;
        for (const auto& tag : tags) {
            MenuEntry e = entry(QString::fromStdString(tag), GridAction::removeTag);
            // The action gets the tag's own string, not one converted back from the title.
            e.tagText = tag;
            remove.push_back(std::move(e));
        }
        menu.push_back(parent(QStringLiteral("Remove Tag"), std::move(remove)));
    }
    menu.push_back(MenuEntry::line());

    // The trailing space belongs to the text: three files give "Send 3 Files to Home", one gives
    // "Send to Home".
    const QString files = n > 1 ? QStringLiteral("%1 Files ").arg(n) : QString();
    menu.push_back(f.allHome ? entry(QStringLiteral("Remove ") + files + QStringLiteral("from Home"), GridAction::unmarkFiles)
                             : entry(QStringLiteral("Send ") + files + QStringLiteral("to Home"), GridAction::markFiles));
    if (n == 1) {
        menu.push_back(parent(QStringLiteral("Folder"),
                              {entry(QStringLiteral("Show Only This Folder"), GridAction::showFolder),
                               entry(QStringLiteral("Send Folder to Home"), GridAction::markPrivate),
                               entry(QStringLiteral("Never Index This Folder"), GridAction::neverIndex)}));
    }
    return menu;
}

namespace {

// Calls itself for submenus, which Qt ties to the menu they are added to. Key and enabled state
// are read for plain entries alone.
void fill(QMenu& menu, const std::vector<MenuEntry>& entries, const std::function<void(const MenuEntry&)>& run) {
    for (const MenuEntry& e : entries) {
        if (e.separator) {
            menu.addSeparator();
        } else if (!e.submenu.empty()) {
            QMenu* sub = menu.addMenu(menuText(e.title));
            fill(*sub, e.submenu, run);
        } else {
            QAction* action = menu.addAction(menuText(e.title));
            action->setEnabled(e.enabled);
            if (!e.key.isEmpty()) {
                action->setShortcut(QKeySequence(e.key));
                // Shown beside the title; the grid's own keys do the work.
                action->setShortcutContext(Qt::WidgetShortcut);
            }
            // The handler holds copies of run and e, since references would dangle: contextMenuAt
            // passes a temporary table that is gone before the menu is shown.
            QObject::connect(action, &QAction::triggered, &menu, [run, e] { run(e); });
        }
    }
}

} // namespace

std::unique_ptr<QMenu> makeMenu(const std::vector<MenuEntry>& entries,
                                const std::function<void(const MenuEntry&)>& run, QWidget* parent) {
    // The caller owns the menu even with a parent set; deleting it takes it off the parent's list
    // of children.
    auto menu = std::make_unique<QMenu>(parent);
    fill(*menu, entries, run);
    return menu;
}

} // namespace quorvane
