// The inspector's blocks that act on the file and describe it: the open
// button, the icon row with its two menus, the look-alike strip and column,
// the details grid and the location box; and what a click on a look-alike does.
#include "Vitrine/Viewers/InspectorView.h"

#include "Platform/Paths.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Viewers/InspectorBlocks.h"
#include "Vitrine/Viewers/InspectorCommon.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace quorvane {

using vitrine::Item;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The bytes are taken as unsigned because tolower is undefined for negative values other than
    // EOF, which plain char can produce for non-ASCII text.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

// ---- Texts and decisions

namespace inspector {

// Rows come in a fixed order. Kind, size and modification time are present for every file; the
// others appear once `details` holds a value, so the list can grow as details become known.
// detailsGrid compares whole lists to decide whether to rebuild.
std::vector<Row> detailRows(const Item& item, const FileDetails& details, const QLocale& locale) {
    std::vector<Row> rows;
    const QString ext = qs(item.ext()).toUpper();
    QString kind = qs(vitrine::kinds::label(item.kind));
    if (!ext.isEmpty()) kind += QStringLiteral(" \u00b7 ") + ext;
    rows.push_back({QStringLiteral("Kind"), kind});
    if (details.pixels) rows.push_back({QStringLiteral("Dimensions"), QString::fromStdString(*details.pixels)});
    if (details.colour) rows.push_back({QStringLiteral("Colour"), QString::fromStdString(*details.colour)});
    if (details.pages) rows.push_back({QStringLiteral("Pages"), QString::number(*details.pages)});
    if (details.duration) rows.push_back({QStringLiteral("Duration"), format::duration(*details.duration)});
    rows.push_back({QStringLiteral("Size"), format::fileSize(item.size, locale)});
    rows.push_back({QStringLiteral("Modified"), format::dateTime(item.mtime, locale)});
    if (details.created)
        rows.push_back({QStringLiteral("Created"),
                        format::dateTime(static_cast<std::int64_t>(std::floor(*details.created)), locale)});
    return rows;
}

Storage storageLine(const Item& item, bool online) {
    // A file outside the cloud is settled first, so `online` has no effect on it.
    if (!item.cloud) return {"internaldrive", QStringLiteral("On this computer")};
    if (online) return {"icloud", QStringLiteral("Google Drive \u00b7 online-only")};
    return {"checkmark.icloud", QStringLiteral("Google Drive \u00b7 downloaded")};
}

QString summary(const Item& item, const FileDetails& details, bool online, const QLocale& locale) {
    QStringList parts;
    if (details.pixels) parts << QString::fromStdString(*details.pixels);
    parts << format::fileSize(item.size, locale);
    // The same three cases as in storageLine, in shorter words, since here they share one line
    // with the dimensions and size.
    if (!item.cloud) parts << QStringLiteral("On this computer");
    else parts << (online ? QStringLiteral("Online-only") : QStringLiteral("Downloaded from Drive"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Works on its own copy and returns it, leaving the caller's list as it was. Extensions compare
// without regard to case and equal ones fall back to the path: b.PSD, a.psd and a.png become
// a.png, a.psd, b.PSD.
Items sortedFormats(Items group) {
    std::ranges::stable_sort(group, [](const Item& a, const Item& b) {
        const std::string ea = lower(a.ext()), eb = lower(b.ext());
        if (ea != eb) return ea < eb;
        return a.path < b.path;
    });
    return group;
}

QString formatLabel(const Item& item, const Items& group) {
    const QString ext = qs(item.ext()).toUpper();
    const auto same = std::ranges::count_if(group, [&](const Item& other) { return qs(other.ext()).toUpper() == ext; });
    // The item counts itself when it is in the group, so 2 means another file shares its
    // extension. Then the extension alone would be ambiguous and the folder is added: of
    // /work/a/x.psd and /work/b/x.psd, the first reads "PSD · a".
    if (same < 2) return ext;
    return ext + QStringLiteral(" \u00b7 ") + oneLine(vitrine::fileName(folderOf(item.path)));
}

std::vector<vitrine::ColorName> colours(std::uint16_t mask) {
    std::vector<vitrine::ColorName> out;
    // The result follows the order of allCases, whatever the bit positions in the mask, so colours
    // are listed in the same order for each file.
    for (const vitrine::ColorName c : vitrine::colorNames::allCases)
        if (mask & vitrine::colorNames::bit(c)) out.push_back(c);
    return out;
}

int pageCount(const Item& item, bool online, const FileDetails& details) {
    // An online-only PDF counts as one page even if its page count is known.
    if (online || lower(item.ext()) != "pdf") return 1;
    // Clamped before the cast, so a huge count cannot overflow int. An unknown count gives 1,
    // whereas a known count of 0 stays 0.
    return details.pages ? static_cast<int>(std::clamp<std::int64_t>(*details.pages, 0, 1 << 30)) : 1;
}

// Decides the menu's content without touching any widget; collectionsMenu turns the entries into
// actions. With collections A and B and B open, the result is A, B, divider, New Collection,
// divider, Remove from B. Without collections the list starts directly with New Collection.
std::vector<MenuEntry> collectionEntries(const Collections& collections, OptionalId open) {
    std::vector<MenuEntry> entries;
    for (const auto& c : collections) entries.push_back({MenuEntry::Kind::collection, QString::fromStdString(c.name), c.id});
    if (!collections.empty()) entries.push_back({});
    entries.push_back({MenuEntry::Kind::create, QStringLiteral("New Collection\u2026"), 0});
    if (open) {
        const auto found = std::ranges::find(collections, *open, &vitrine::FileCollection::id);
        // An open id that is no longer among the collections adds neither the divider nor the
        // remove entry.
        if (found != collections.end()) {
            entries.push_back({});
            entries.push_back({MenuEntry::Kind::remove,
                               QStringLiteral("Remove from \u201c") + QString::fromStdString(found->name) +
                                   QStringLiteral("\u201d"),
                               found->id});
        }
    }
    return entries;
}

// While focusing, opening means stepping through the focused list: a file at position 7 with the
// focus at 4 moves it by 3, and one outside the list gives an empty route, so nothing happens.
// Otherwise the file is shown in either case, and also selected if the grid has it.
OpenRoute routeOpen(bool focusing, std::optional<std::size_t> position, int focusIndex) {
    OpenRoute route;
    if (focusing) {
        if (position) route.moveFocusBy = static_cast<int>(*position) - focusIndex;
        return route;
    }
    route.select = position.has_value();
    route.show = true;
    return route;
}

} // namespace inspector

// ---- Actions

void InspectorView::open(const Item& item) {
    GridController* grid = mainGrid();
    // A missing grid is treated like a file the grid does not hold. Outside focus mode the file is
    // then still shown, just not selected.
    const std::optional<std::size_t> position = grid ? grid->index(item.path) : std::nullopt;
    const inspector::OpenRoute route =
        inspector::routeOpen(model_.navigation().focusing(), position, static_cast<int>(model_.focus().index()));
    // Tests whether a step is present, not whether it is non-zero, so a move by 0 is passed on as
    // well.
    if (route.moveFocusBy) model_.moveFocus(*route.moveFocusBy);
    if (route.select) model_.grid().select(item.path, true);
    if (route.show) m_.show(item);
}

void InspectorView::reveal(const std::string& path) {
    // The path is copied into the task, which then does not depend on the caller's string. Without
    // a main grid the request is dropped.
    if (GridController* grid = mainGrid()) grid->runDesktop([path](platform::Desktop& d) { d.reveal(path); });
}

void InspectorView::openFile(const std::string& path) {
    if (GridController* grid = mainGrid()) grid->runDesktop([path](platform::Desktop& d) { d.open(path); });
}

std::unique_ptr<QMenu> InspectorView::collectionsMenu(const Item& item) {
    // The caller owns the menu and runs it. Each action holds its own copy of the item and of the
    // collection id, because the entries are gone by the time an action is chosen.
    auto menu = std::make_unique<QMenu>();
    for (const inspector::MenuEntry& e :
         inspector::collectionEntries(model_.userData().collections(), model_.filters().collection())) {
        switch (e.kind) {
        case inspector::MenuEntry::Kind::divider: menu->addSeparator(); break;
        case inspector::MenuEntry::Kind::collection:
            // Qt reads an ampersand in an action's text as a shortcut mark, so titles containing
            // collection names go through menuText; the fixed title below is used as it stands.
            menu->addAction(menuText(e.title), [this, id = e.id, item] { model_.addToCollection(id, {item}); });
            break;
        case inspector::MenuEntry::Kind::create:
            menu->addAction(e.title, [this, item] { model_.newCollection({item}); });
            break;
        case inspector::MenuEntry::Kind::remove:
            menu->addAction(menuText(e.title), [this, id = e.id, item] { model_.removeFromCollection(id, {item}); });
            break;
        }
    }
    return menu;
}

std::unique_ptr<QMenu> InspectorView::ratingMenu(const Item& item) {
    auto menu = std::make_unique<QMenu>();
    for (int n = 0; n <= 5; ++n) {
        // The title is the star character repeated n times, so 3 shows three stars. Zero would
        // give an empty title and gets words instead.
        const QString title = n == 0 ? QStringLiteral("No rating") : QString(n, QChar(0x2605));
        menu->addAction(title, [this, item, n] { model_.rate({item}, n); });
    }
    return menu;
}

// ---- Open button and icon row

QWidget* InspectorView::openButton(const Item& item) {
    auto* button = new HoverButton({8, Theme::primary, Theme::background.opacity(0.12)}, {});
    button->setObjectName(QStringLiteral("open"));
    button->setFixedHeight(34);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAction([this, item] {
        // Never downloads: an online-only file is shown where it lies.
        if (m_.online()) reveal(item.path);
        else openFile(item.path);
    });
    // The label depends on the same online state as the click, so it is set in a followed callback
    // to keep both in step. The guarded pointer lets the callback do nothing once the button is
    // gone.
    follow([this, button = QPointer<HoverButton>(button)] {
        if (!button) return;
        Face face;
        face.spacing = 6;
        face.items.push_back(FaceItem::icon("arrow.up.right", 13, SymbolWeight::medium, Theme::onPrimary));
        face.items.push_back(FaceItem::label(m_.online() ? QStringLiteral("Show in File Manager") : QStringLiteral("Open"),
                                             systemFont(13, QFont::Medium), Theme::onPrimary));
        button->setFace(std::move(face));
    });
    return button;
}

QWidget* InspectorView::iconRow(const Item& item) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("iconRow"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    // Builds one button of the row and returns it for its action and name. Equal stretch gives the
    // buttons equal shares of the width. The help text doubles as the accessible name, because the
    // face is an icon without words.
    const auto cell = [&](const std::string& symbol, const QString& help, bool menu) {
        auto* b = new HoverButton({8, Theme::fill, menu ? Theme::clear : Theme::hover}, {});
        Face face;
        face.items.push_back(FaceItem::icon(symbol, 13, SymbolWeight::medium, Theme::text));
        b->setFace(std::move(face));
        b->setFixedHeight(34);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setToolTip(help);
        b->setAccessibleName(help);
        l->addWidget(b, 1);
        return b;
    };
    HoverButton* look = cell("eye", QStringLiteral("Preview (Space)"), false);
    look->setObjectName(QStringLiteral("quickLook"));
    look->setAction([this] {
        // Tested here too, although the followed callback below disables the button in focus mode;
        // the action does not depend on that update having run.
        if (model_.navigation().focusing()) return;
        if (GridController* grid = mainGrid(); grid && grid->view()) grid->view()->togglePreview();
    });
    cell("folder", QStringLiteral("Show in File Manager"), false)->setAction([this, item] { reveal(item.path); });
    cell("doc.on.doc", QStringLiteral("Copy path"), false)->setAction([item] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(item.path));
    });
    HoverButton* collections = cell("rectangle.stack.badge.plus", QStringLiteral("Add to a collection"), true);
    collections->setObjectName(QStringLiteral("collectionsMenu"));
    // The button's own pointer can be captured plainly, since the action belongs to that button.
    collections->setAction([this, item, collections] {
        // exec returns after the menu closes, and the temporary owner lives until the end of this
        // statement, so the menu exists for the whole choice. It opens at the button's lower left
        // corner.
        collectionsMenu(item)->exec(collections->mapToGlobal(QPoint(0, collections->height())));
    });
    HoverButton* rate = cell("star", QStringLiteral("Rate"), true);
    rate->setObjectName(QStringLiteral("ratingMenu"));
    rate->setAction([this, item, rate] { ratingMenu(item)->exec(rate->mapToGlobal(QPoint(0, rate->height()))); });
    follow([this, item, look = QPointer<HoverButton>(look), rate = QPointer<HoverButton>(rate)] {
        if (look) look->setEnabled(!model_.navigation().focusing());
        if (!rate) return;
        Face face;
        // The star fills from a rating of 1 upwards; reading the rating inside the callback lets
        // the icon change after a choice in the menu.
        face.items.push_back(FaceItem::icon(rating(item.path) < 1 ? "star" : "star.fill", 13, SymbolWeight::medium,
                                            Theme::text));
        rate->setFace(std::move(face));
    });
    return bar;
}

// ---- Look-alikes

QWidget* InspectorView::similarGrid() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("similar"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new PlainLabel(QStringLiteral("Similar"), systemFont(12), Theme::secondary));
    hl->addStretch(1);
    Face face;
    face.items.push_back(FaceItem::label(QStringLiteral("Show all"), systemFont(12), Theme::secondary));
    auto* all = new HoverButton({0, Theme::clear, Theme::clear}, std::move(face));
    all->setObjectName(QStringLiteral("showAll"));
    // Makes the file now shown the anchor; the back button in buildSimilarColumn clears it again.
    all->setAction([this] { m_.setSimilarAnchor(m_.item()); });
    hl->addWidget(all);
    l->addWidget(header);
    // front() needs at least one entry in columns_. The first entry's spacing serves the whole
    // grid.
    const double spacing = columns_.front().spacing;
    auto* grid = new SimilarGrid(static_cast<int>(columns_.size()), spacing, model_.pictures(),
                                 [this](const Item& item) { open(item); });
    l->addWidget(grid);
    follow([this, box = QPointer<QWidget>(box), grid = QPointer<SimilarGrid>(grid)] {
        if (!box || !grid) return;
        std::vector<SimilarGrid::Cell> cells;
        for (const SimilarFile& s : m_.similar()) {
            // Stops at the strip's limit; the full list is left to the column. ssize gives a
            // signed count to compare with.
            if (std::ssize(cells) == similarStripCount) break;
            // With no item shown, no cell gets the border.
            cells.push_back({s.item, m_.item() && m_.item()->path == s.item.path});
        }
        // The box stays in place without look-alikes and carries the fact as a property that other
        // code can read.
        box->setProperty("empty", cells.empty());
        // Safe to call on each update: with the same files in the same order it just moves the
        // border.
        grid->setCells(cells);
    });
    return box;
}

QWidget* InspectorView::buildSimilarColumn(const Item& anchor) {
    // The header is built once from `anchor` and stays put, while the grid below follows the
    // model. Opening a look-alike can therefore change the bordered cell without changing the file
    // named at the top.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("similarColumn"));
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(52);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 0, 12, 0);
    hl->setSpacing(10);
    auto* back = new IconButton("chevron.left", QStringLiteral("Back to the preview"), 24, Theme::clear, 8, [this] {
        // The anchor is cleared first, then the search runs for the file shown now, which may
        // differ from the anchor once a look-alike has been opened from this column.
        m_.setSimilarAnchor(std::nullopt);
        m_.findSimilar(m_.item());
    });
    back->setObjectName(QStringLiteral("back"));
    hl->addWidget(back);
    hl->addWidget(new SimilarTile(anchor, model_.pictures(), 28));
    auto* names = new QWidget;
    auto* nl = new QVBoxLayout(names);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->setSpacing(0);
    // This stretch and the one after the labels centre the two lines in the fixed header height.
    nl->addStretch(1);
    nl->addWidget(new PlainLabel(QStringLiteral("Similar to"), systemFont(11), Theme::secondary));
    nl->addWidget(new ClampedLabel(oneLine(anchor.name()), 1, systemFont(12, QFont::Medium), Theme::text));
    nl->addStretch(1);
    hl->addWidget(names, 1);
    l->addWidget(header);
    l->addWidget(new Hairline(false));

    auto* content = new QWidget;
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(16, 16, 16, 16);
    auto* grid = new SimilarGrid(static_cast<int>(columns_.size()), columns_.front().spacing, model_.pictures(),
                                 [this](const Item& item) { open(item); });
    grid->setObjectName(QStringLiteral("similarAll"));
    cl->addWidget(grid);
    cl->addStretch(1);
    l->addWidget(quietScroll(content), 1);
    follow([this, grid = QPointer<SimilarGrid>(grid)] {
        if (!grid) return;
        std::vector<SimilarGrid::Cell> cells;
        // Takes the whole list, without the strip's limit, because this grid sits in a scroll
        // area.
        for (const SimilarFile& s : m_.similar()) cells.push_back({s.item, m_.item() && m_.item()->path == s.item.path});
        grid->setCells(cells);
    });
    return page;
}

// ---- Details and location

QWidget* InspectorView::detailsGrid(const Item& item) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("info"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    // Remembers the rows on display between runs of the callback. It is shared because the
    // callback outlives this function, and optional so that the first run finds nothing to match
    // and builds the grid.
    auto shown = std::make_shared<std::optional<std::vector<inspector::Row>>>();
    follow([this, item, grid, box = QPointer<QWidget>(box), shown] {
        if (!box) return;
        const auto rows = inspector::detailRows(item, m_.details());
        // Returning early spares the labels, and with them any text the user has selected for
        // copying.
        if (*shown == rows) return;
        *shown = rows;
        while (QLayoutItem* old = grid->takeAt(0)) {
            // takeAt hands back the layout item alone; its label would stay a visible child of the
            // box unless deleted here.
            delete old->widget();
            delete old;
        }
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            auto* name = new PlainLabel(rows[r].label, systemFont(12), Theme::secondary);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(name, r, 0, Qt::AlignTop);
            // Long values wrap onto a second line at most, and top alignment keeps the row's name
            // level with the first line.
            grid->addWidget(new ClampedLabel(rows[r].value, 2, systemFont(12), Theme::text), r, 1, Qt::AlignTop);
        }
    });
    return box;
}

QWidget* InspectorView::whereBox(const Item& item) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("where"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    const std::string folder = folderOf(item.path);
    // The label shows a form of the path shortened with the home folder and may cut its middle;
    // the tooltip keeps the whole path within reach.
    auto* place = new ClampedLabel(oneLine(shortPath(folder, platform::paths::home())), 3,
                                   systemFont(12), Theme::text);
    place->setObjectName(QStringLiteral("folder"));
    place->setToolTip(plainToolTip(QString::fromStdString(folder)));
    l->addWidget(place);
    auto* storage = new QWidget;
    auto* sl = new QHBoxLayout(storage);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(5);
    auto* symbol = new QLabel;
    auto* text = new PlainLabel({}, systemFont(11), Theme::secondary);
    text->setObjectName(QStringLiteral("storage"));
    sl->addWidget(symbol);
    sl->addWidget(text);
    sl->addStretch(1);
    l->addWidget(storage);
    // The folder is fixed for this item, but its storage state can change while the box is open,
    // so this line alone is followed.
    follow([this, item, symbol = QPointer<QLabel>(symbol), text = QPointer<PlainLabel>(text)] {
        if (!symbol || !text) return;
        const inspector::Storage line = inspector::storageLine(item, m_.online());
        text->setText(line.text);
        // Drawn for the label's pixel ratio to stay sharp on dense screens, with the theme colour
        // read anew on each run.
        symbol->setPixmap(icons::pixmap(line.symbol, 11, SymbolWeight::regular, Theme::secondary.color(),
                                        symbol->devicePixelRatioF()));
        // A pixmap does not tell which icon it was drawn from, so the name is kept beside it as a
        // property.
        symbol->setProperty("symbol", QString::fromStdString(line.symbol));
    });
    return box;
}

} // namespace quorvane
