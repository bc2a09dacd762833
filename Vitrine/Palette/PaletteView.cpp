/*
 * Draws the search palette over its host and keeps it in step with the palette model. Typed text
 * goes into the model, whose signals come back as one coalesced refresh, which either redresses
 * the existing rows or rebuilds them when the ids or the first heading differ. Rows, their
 * thumbnail keys and the shown ids are parallel lists in the order of the model's joined list, and
 * a row's index there is also its selection index. While visible, the view filters the whole
 * application's events to get keys ahead of the focused widget. Thumbnails are looked up at paint
 * time, and a finished disk read repaints its rows.
 */
#include "Vitrine/Palette/PaletteView.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/Motion.h"
#include "Vitrine/Widgets/Shadow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

constexpr double panelRadius = 14;
// Fixes the search row's height and is added again in relayout, so the panel's height matches its
// contents.
constexpr int fieldHeight = 58;
constexpr int rowHeight = 40;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The folder part of a path: the text before its last "/".
std::string_view folderOf(std::string_view path) {
    // "a/b/c" gives "a/b"; a path without a slash gives an empty text. The result views into
    // `path` and must not outlive it.
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The panel's rounded face; it takes its own clicks so they never reach the backdrop.
class PaletteFace final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side, so the one-pixel border lies inside the widget and is
        // not cut at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(Theme::border), 1));
        p.setBrush(QColor(Theme::raised));
        p.drawRoundedRect(r, panelRadius, panelRadius);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// A shortcut written with the design's symbols ("⇧⌘F") in this system's words.
QString shortcutLabel(const std::string& keys) {
    QString rest = qs(keys);
    int mods = 0;
    // Qt names the Command key CTRL and the Control key META on macOS, and keyPress below maps
    // modifiers the same way.
    const std::pair<QChar, Qt::Modifier> symbols[] = {
        {QChar(0x21E7), Qt::SHIFT}, {QChar(0x2318), Qt::CTRL}, {QChar(0x2325), Qt::ALT}, {QChar(0x2303), Qt::META}};
    // Strips symbols from the front, in whatever order they stand, until a pass finds none. "⇧⌘F"
    // leaves "F" with SHIFT and CTRL set, which reads "Ctrl+Shift+F" on Windows.
    for (bool found = true; found && !rest.isEmpty();) {
        found = false;
        for (const auto& [symbol, mod] : symbols)
            if (rest.front() == symbol) {
                mods |= static_cast<int>(mod);
                rest.remove(0, 1);
                found = true;
            }
    }
    const QKeySequence key = QKeySequence::fromString(rest, QKeySequence::PortableText);
    // With nothing left after the symbols, or no key read from the rest, the text is shown as it
    // came.
    if (rest.isEmpty() || key.isEmpty()) return qs(keys);
    return QKeySequence(QKeyCombination::fromCombined(mods | key[0].toCombined()))
        .toString(QKeySequence::NativeText);
}

KeyPress keyPress(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    return {.code = keys::code(event),
            .command = mods.testFlag(Qt::ControlModifier),
            .option = mods.testFlag(Qt::AltModifier),
            .control = mods.testFlag(Qt::MetaModifier),
            .shift = mods.testFlag(Qt::ShiftModifier)};
}

// The keys the palette may use, so a window shortcut on them does not fire first.
bool claims(const KeyPress& key) {
    // Keys without a code are left to the window's shortcuts.
    if (!key.code) return false;
    switch (*key.code) {
    case keys::returnKey:
    case keys::enter:
    case keys::escape:
    case keys::up:
    case keys::down:
        return true;
    case keys::c:
        // C is claimed just for the Command combination; otherwise it is left alone, so the letter
        // can be typed into the field.
        return key.commandAlone();
    default:
        return false;
    }
}

} // namespace

PaletteView::PaletteView(PaletteModel& palette, Hooks hooks, QWidget* host)
    : QWidget(host), palette_(palette), hooks_(std::move(hooks)), host_(host),
      // One refresh per turn of the event loop, after the click that caused it has returned.
      refresh_(new Coalesced([this] { refresh(); }, this)) {
    // Qt paints no background of its own here, so the host's content shows through the dimming
    // that paintEvent lays over it.
    setAttribute(Qt::WA_NoSystemBackground);

    panel_ = new PaletteFace(this);
    castShadow(panel_, 0.3, 30, 12);

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* fieldRow = new QWidget(panel_);
    fieldRow->setFixedHeight(fieldHeight);
    auto* row = new QHBoxLayout(fieldRow);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(11);
    row->addWidget(new Symbol("magnifyingglass", 15, SymbolWeight::regular, Theme::secondary, fieldRow));
    field_ = new QLineEdit(fieldRow);
    field_->setFrame(false);
    field_->setFont(systemFont(15));
    field_->setPlaceholderText("Search files, folders, collections and actions");
    QPalette fieldColours = field_->palette();
    // The field's own base colour would cover the panel's face.
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldColours);
    field_->setText(qs(palette_.query()));
    row->addWidget(field_, 1);
    auto* esc = new HoverButton({.radius = 5},
                                {.items = {FaceItem::label("esc", systemFont(12), Theme::secondary)}, .padding = 5},
                                fieldRow);
    esc->setAccessibleName("Close search");
    esc->setAction([this] {
        if (hooks_.close) hooks_.close();
    });
    row->addWidget(esc);
    column->addWidget(fieldRow);

    auto* rule = new QWidget(panel_);
    auto* ruleRow = new QHBoxLayout(rule);
    ruleRow->setContentsMargins(10, 0, 10, 0);
    ruleRow->addWidget(new Hairline(false, rule));
    column->addWidget(rule);

    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    groups_ = new QVBoxLayout(content_);
    groups_->setContentsMargins(8, 0, 8, 10);
    groups_->setSpacing(2);
    // setWidget turns the content's background filling on, which is why it is turned off again
    // after this call.
    scroll_->setWidget(content_);
    // The scroll area fills what it is given; the panel's face shows through.
    content_->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column->addWidget(scroll_);

    // textEdited fires for the user's typing but not for setText, so text copied from the model
    // into the field is not written back to it.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { palette_.setQuery(text.toStdString()); });
    connect(&palette_, &PaletteModel::queryChanged, this, [this] {
        const QString text = qs(palette_.query());
        // Compared first because setText moves the cursor to the end, which would disturb typing
        // in the middle of the text.
        if (field_->text() != text) field_->setText(text);
        refresh_->request();
    });
    connect(&palette_, &PaletteModel::resultsChanged, refresh_, &Coalesced::request);
    // A new selection restyles rows at once without a refresh. It can arrive while a refresh is
    // still pending, so highlight checks the index against the rows that exist.
    connect(&palette_, &PaletteModel::selectedChanged, this, &PaletteView::highlight);

    // This filter stays for the view's whole life and serves resizes; the one on the application
    // comes and goes with visibility.
    if (host) host->installEventFilter(this);
    hide();
    rebuild();
}

// A view destroyed while shown does not get its own hideEvent, because that override is gone by
// the time the base destructor hides the widget. The application's filter is therefore removed
// here.
PaletteView::~PaletteView() { setFiltering(false); }

// The hooks and `follow` hold `model` by reference, so it has to outlive the view.
PaletteView* PaletteView::attach(AppModel& model, QWidget* host) {
    Hooks hooks{
        .key = [&model](const KeyPress& key) { return model.paletteKey(key); },
        .act = [&model](const PaletteHit& hit) { model.paletteAct(hit, false); },
        .close = [&model] { model.closePalette(); },
        .pictures = &model.pictures(),
        .shortPath = [](const std::string& path) { return AppModel::shortPath(path); },
    };
    auto* view = new PaletteView(model.palette(), std::move(hooks), host);
    const auto follow = [view, &model] {
        if (!model.navigation().paletteOpen()) {
            view->hide();
            return;
        }
        // Siblings added to the host since the last opening would otherwise lie above the palette.
        view->raise();
        // Backdrop and panel ease in together; the panel's own effect is its shadow.
        if (!view->isVisible()) fadeIn(view, openMs);
    };
    connect(&model.navigation(), &Navigation::paletteOpenChanged, view, follow);
    // Run once by hand, since the palette may already be open when the view is attached and no
    // signal would tell.
    follow();
    return view;
}

double PaletteView::backdropOpacity() { return currentScheme() == Scheme::dark ? 0.55 : 0.2; }

QStringList PaletteView::headings() const {
    QStringList out;
    for (const PlainLabel* label : headings_) out << label->text();
    return out;
}

void PaletteView::setFiltering(bool on) {
    // Repeated calls with the same state do nothing, so showing, hiding and destruction can each
    // call this without pairing up. Without an application object there is nothing to filter.
    if (on == filtering_ || !qApp) return;
    filtering_ = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

void PaletteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The size is set before relayout, which measures the panel from the view's width and height.
    if (host_) setGeometry(host_->rect());
    relayout();
    setFiltering(true);
    // Typing goes straight into the search field once the palette is open.
    field_->setFocus(Qt::OtherFocusReason);
}

void PaletteView::hideEvent(QHideEvent* event) {
    setFiltering(false);
    QWidget::hideEvent(event);
}

bool PaletteView::eventFilter(QObject* watched, QEvent* event) {
    // Handled ahead of the visibility check, so a hidden view keeps the host's size too. While
    // shown, the host's resize passes through both filters, and the second pass sets the same
    // geometry again.
    if (watched == host_ && event->type() == QEvent::Resize) {
        setGeometry(host_->rect());
        relayout();
        return false;
    }
    if (!filtering_ || !isVisible()) return false;
    // Qt asks this before it matches shortcuts. Accepting it makes the key arrive as an ordinary
    // KeyPress, which the branch below hands to the model.
    if (event->type() == QEvent::ShortcutOverride) {
        if (!claims(keyPress(static_cast<QKeyEvent&>(*event)))) return false;
        event->accept();
        return true;
    }
    // A key the hook does not take returns false and travels on, so ordinary letters reach the
    // field.
    if (event->type() == QEvent::KeyPress && hooks_.key) return hooks_.key(keyPress(static_cast<QKeyEvent&>(*event)));
    return false;
}

void PaletteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Opacity as an alpha byte: 0.2 gives 51, and 0.55 gives 140.
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(backdropOpacity() * 255))));
}

void PaletteView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (hooks_.close) hooks_.close();
}

// Called while a row paints, so it must not wait: it returns what is at hand and otherwise starts
// a read that ends in `arrived`. Memory is asked first on each call, so a picture that turns up
// there is used even where read_ holds null.
Picture PaletteView::rowPicture(const vitrine::Item& item) {
    if (!hooks_.pictures) return nullptr;
    const std::int64_t key = item.thumbKey();
    if (Picture memory = hooks_.pictures->memory(key)) return memory;
    if (const auto read = read_.find(key); read != read_.end()) return read->second;
    // Noted as asked before the read starts. Later paints then find the null and do not start a
    // second read for the same key.
    read_.emplace(key, nullptr);
    hooks_.pictures->stored(reads_, key, [this, key](Picture picture) { arrived(key, std::move(picture)); });
    return nullptr;
}

void PaletteView::arrived(std::int64_t key, Picture picture) {
    // A null answer leaves the null entry in place, so this file is not asked for again until a
    // rebuild drops its key.
    if (!picture) return;
    read_[key] = std::move(picture);
    // Two rows can share a key, so the search goes on after the first match.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rowKeys_[i] == key) rows_[i]->update();
}

void PaletteView::refresh() {
    const PaletteModel::Hits all = palette_.all();
    const QString first = palette_.query().empty() ? "Recent files" : "Files";
    // Ids are compared in order, so the same hits in another order also lead to a rebuild. The
    // heading counts as well: typing a query that finds the very files listed as recent changes
    // "Recent files" to "Files".
    const bool same = std::ranges::equal(all, shownIds_, {}, &PaletteHit::id);
    if (!same || first != firstHeading_) {
        rebuild();
        return;
    }
    // The same rows can read differently (the grid action's text, a count
    // under the same id): their faces follow what the model holds now.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The buttons themselves are kept, which leaves the list's scroll position alone. Index
        // `i` fits both lists because the ids have just matched one by one.
        dress(*rows_[i], all[i], static_cast<int>(i));
        const auto* file = all[i].as<PaletteHit::File>();
        rowKeys_[i] = file ? std::optional(file->item.thumbKey()) : std::nullopt;
    }
}

// Used for new rows and for existing ones, so it sets face, tooltip and action anew each time and
// leaves nothing from an earlier hit.
void PaletteView::dress(HoverButton& button, const PaletteHit& hit, int index) {
    Face face{.items = {}, .spacing = 11, .padding = 12, .alignment = Qt::AlignLeft};
    const auto icon = [&](const std::string& name) {
        face.items.push_back(FaceItem::icon(name, 13, SymbolWeight::regular, Theme::text2, 26));
    };
    std::string name, detail, tip;
    if (const auto* file = hit.as<PaletteHit::File>()) {
        const vitrine::Item item = file->item;
        // The item is captured by value, as the model's lists may change before the next paint.
        // The picture is looked up inside the painter, so an update() is enough to show one that
        // has arrived.
        face.items.push_back(FaceItem::custom({26, 26}, [this, item](QPainter& p, const QRectF& r) {
            const Picture picture = rowPicture(item);
            thumbTile::paint(p, r, picture, picture ? Backdrops::of(picture) : vitrine::Backdrop::opaque);
        }));
        name = item.name();
        detail = vitrine::fileName(folderOf(item.path));
        tip = item.path;
    } else if (const auto* folder = hit.as<PaletteHit::Folder>()) {
        icon("folder");
        name = vitrine::fileName(folder->path);
        detail = vitrine::fileName(folderOf(folder->path));
        tip = folder->path;
    } else if (const auto* collection = hit.as<PaletteHit::Collection>()) {
        icon("rectangle.on.rectangle");
        name = collection->name;
        // A collection without a known count shows no detail, rather than a zero.
        if (collection->count) detail = (format::count(*collection->count) + " files").toStdString();
    } else if (const auto* tag = hit.as<PaletteHit::Tag>()) {
        icon("tag");
        name = tag->tag;
        detail = (format::count(tag->count) + " files").toStdString();
    } else if (const auto* place = hit.as<PaletteHit::Place>()) {
        icon(place->icon);
        name = place->title;
    } else if (const auto* action = hit.as<PaletteHit::Action>()) {
        icon(action->icon);
        name = action->title;
        detail = shortcutLabel(action->keys).toStdString();
    }
    face.items.push_back(FaceItem::label(qs(name), systemFont(13), Theme::text, Qt::ElideMiddle));
    // Takes up the spare width, so the name stays left and the detail sits at the right edge.
    face.items.push_back(FaceItem::flexibleSpace());
    if (!detail.empty()) face.items.push_back(FaceItem::label(qs(detail), systemFont(12), Theme::secondary));
    button.setFace(std::move(face));
    // Hits that set no path get an empty tooltip, which also clears one set earlier.
    button.setToolTip(!tip.empty() && hooks_.shortPath ? plainToolTip(qs(hooks_.shortPath(tip))) : QString());
    // A click acts on the result as the row shows it.
    button.setAction([this, hit, index] {
        // Selects the clicked row before acting, so the model's selection agrees with the hit it
        // is given.
        palette_.setSelected(index);
        if (hooks_.act) hooks_.act(hit);
    });
}

HoverButton* PaletteView::makeRow(const PaletteHit& hit, int index) {
    auto* button = new HoverButton({.radius = 9}, {}, content_);
    dress(*button, hit, index);
    button->setFixedHeight(rowHeight);
    // The row's width hint is ignored, so a long name is elided in the middle instead of widening
    // the list.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return button;
}

void PaletteView::rebuild() {
    // Old widgets are deleted later, as one of them may still be handling an event. Their layout
    // items go at once, so they no longer count in the height that relayout measures.
    for (PlainLabel* label : headings_) label->deleteLater();
    for (HoverButton* row : rows_) row->deleteLater();
    while (groups_->count() > 0) delete groups_->takeAt(0);
    headings_.clear();
    rows_.clear();
    rowKeys_.clear();
    shownIds_.clear();

    firstHeading_ = palette_.query().empty() ? "Recent files" : "Files";
    // The groups must follow the order of palette_.all(), because refresh compares that list with
    // shownIds_ by position.
    const std::pair<QString, const PaletteModel::Hits*> groups[] = {
        {firstHeading_, &palette_.files()},     {"Folders", &palette_.folders()}, {"Collections", &palette_.collections()},
        {"Tags", &palette_.tags()},             {"Places", &palette_.places()},   {"Actions", &palette_.actions()}};
    // Runs on across groups and skips headings: after two files, the first folder has index 2.
    int index = 0;
    for (const auto& [title, hits] : groups) {
        if (hits->empty()) continue;
        auto* heading = new PlainLabel(title, systemFont(11, QFont::Medium), Theme::secondary, content_);
        heading->setContentsMargins(12, 12, 12, 3);
        groups_->addWidget(heading);
        // Shown now, not on the next turn, so the list's height counts them at once.
        heading->show();
        headings_.push_back(heading);
        for (const PaletteHit& hit : *hits) {
            HoverButton* row = makeRow(hit, index++);
            groups_->addWidget(row);
            row->show();
            rows_.push_back(row);
            // An entry is added for rows without a file too, so rowKeys_ keeps the same positions
            // as rows_.
            const auto* file = hit.as<PaletteHit::File>();
            rowKeys_.push_back(file ? std::optional(file->item.thumbKey()) : std::nullopt);
            shownIds_.push_back(hit.id());
        }
    }
    // Only the files shown keep their read thumbnails.
    std::erase_if(read_, [&](const auto& entry) { return std::ranges::find(rowKeys_, entry.first) == rowKeys_.end(); });
    // New buttons start without the selection's fill, so it is applied again after each rebuild.
    highlight();
    relayout();
}

void PaletteView::highlight() {
    const int selected = palette_.selected();
    for (int i = 0; i < std::ssize(rows_); ++i) {
        HoverButtonStyle style = rows_[static_cast<std::size_t>(i)]->buttonStyle();
        style.fill = i == selected ? Theme::selection : Theme::clear;
        rows_[static_cast<std::size_t>(i)]->setButtonStyle(style);
    }
    // A selection outside the rows leaves them all clear and the list unscrolled.
    if (selected >= 0 && selected < std::ssize(rows_)) scroll_->ensureWidgetVisible(rows_[static_cast<std::size_t>(selected)], 0, 0);
}

void PaletteView::relayout() {
    const int w = width();
    const int h = height();
    // Leaves 20 pixels on each side up to a width of 640: a 500 pixel view gives 460, a 1000 pixel
    // view 640.
    const int panelWidth = std::max(0, std::min(w - 40, 640));
    // Brings the layout up to date first, so the size hint below counts rows that were just added
    // or removed.
    groups_->activate();
    const int contentHeight = content_->sizeHint().height();
    // The list is as tall as its content up to a cap, and scrolls beyond that. A view 800 high
    // caps it at 630; one 200 high uses the floor of 120 instead of 30.
    const int listHeight = std::min(std::max(h - 170, 120), contentHeight);
    scroll_->setFixedHeight(std::max(listHeight, 0));
    // An 800 pixel view puts the panel at 96; from about 1167 pixels on it stays at 140.
    const int top = static_cast<int>(std::min(h * 0.12, 140.0));
    // The extra pixel is for the hairline between the field and the list.
    panel_->setGeometry((w - panelWidth) / 2, top, panelWidth, fieldHeight + 1 + std::max(listHeight, 0));
}

} // namespace quorvane
