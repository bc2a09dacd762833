/*
 * Lays out the mini panel's contents: a header of controls, the grid view owned by the controller,
 * and a footer for downloads. Controls call the panel's setters, and the resulting signals, with
 * some from the model, ask for one coalesced redraw that reads the state afresh. When the header
 * gets too narrow, the appearance switch gives way first and the count second. The set menu is
 * made in two steps: setMenuItems() lists the entries as plain data with their actions, and
 * makeSetMenu() turns that list into a QMenu.
 */
#include "Vitrine/MiniPanel/MiniPanelView.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/Counts.h"
#include "Vitrine/Widgets/WindowFrame.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace quorvane {

// The one-line footer: the drag hint, or a hairline over the state of the
// downloads with a spinner while they run.
class PanelFooter final : public QWidget {
public:
    explicit PanelFooter(QWidget* parent) : QWidget(parent) {
        setFixedHeight(MiniPanelView::footerHeight);
        // At 30 degrees a tick, a full turn takes 12 ticks, or 960 ms.
        spin_.setInterval(80);
        connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }
    // Hides QWidget::show() for callers that use this type. The text and the spinner change
    // together, so one call sets both.
    void show(std::optional<QString> message, bool busy) {
        message_ = std::move(message);
        // Busy without a message counts as idle, since the hint is painted without a mark and the
        // spinner would have no place.
        busy_ = busy && message_;
        // Starting a running QTimer again resets its interval, so frequent messages would hold the
        // spinner still.
        if (busy_ && !spin_.isActive()) spin_.start();
        if (!busy_) spin_.stop();
        update();
    }
    QString text() const { return message_.value_or(QString::fromUtf8(MiniPanelView::dragHint)); }
    bool spins() const { return busy_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = systemFont(11);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const double inset = MiniPanelView::footerInset;
        // The hint takes the whole line, with neither hairline nor mark, and ends the painting
        // here.
        if (!message_) {
            const QRectF line(inset, 0, width() - 2 * inset, height());
            p.setPen(Theme::secondary.color());
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(hint(), Qt::ElideRight, line.width()));
            return;
        }
        p.fillRect(QRectF(0, 0, width(), 1), Theme::hairline.color());
        constexpr double side = 12;
        const QRectF mark(inset, (height() - side) / 2, side, side);
        if (busy_) {
            p.setPen(QPen(Theme::secondary.color(), 1.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise. The negative start turns
            // the gap clockwise as angle_ grows, and the span of 270 degrees leaves a quarter
            // open.
            p.drawArc(mark.adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
        } else {
            icons::paint(p, mark, "checkmark.circle", 11, SymbolWeight::regular, Theme::secondary.color());
        }
        const double x = mark.right() + 6;
        const QRectF line(x, 0, width() - inset - x, height());
        p.setPen(Theme::text.color());
        // Shortened in the middle, so both the opening words and the end of the message stay
        // readable; the hint above loses its end instead.
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(*message_, Qt::ElideMiddle, line.width()));
    }

private:
    static const QString& hint() {
        static const QString text = QString::fromUtf8(MiniPanelView::dragHint);
        return text;
    }

    std::optional<QString> message_;
    bool busy_ = false;
    QTimer spin_;
    int angle_ = 0;
};

namespace {

// The header's appearance switch is the top bar's, smaller.
constexpr double appearanceScale = 0.82;

// The header: dragging anywhere on it moves the window, a double-click
// maximises it or gives it its size back.
class PanelHeader final : public TitleBarArea {
public:
    explicit PanelHeader(QWidget* parent) : TitleBarArea(parent) { setFixedHeight(MiniPanelView::headerHeight); }
};

// Takes the first character of the raw value, which must therefore not be empty. sizeHelp() relies
// on the same.
QString tileLetter(TileScale s) { return QString(QChar(tileScales::rawValue(s).front()).toUpper()); }

QString sizeHelp(TileScale s) {
    QString raw = QString::fromUtf8(tileScales::rawValue(s).data(), static_cast<qsizetype>(tileScales::rawValue(s).size()));
    raw[0] = raw[0].toUpper();
    return raw + QStringLiteral(" tiles");
}

std::string trimmedSearch(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A blank text has no first character to keep, and the arithmetic below needs one. For two
    // spaces, "red logo" and a tab, first is 2 and the last kept index 9, so 8 characters remain;
    // spaces between words stay.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool holds(const std::vector<std::string>& list, const std::string& text) {
    return std::ranges::find(list, text) != list.end();
}

} // namespace

// ---- The set menu

std::vector<SetMenuItem> setMenuItems(MiniPanel& panel) {
    using Kind = SetMenuItem::Kind;
    AppModel& model = panel.model();
    // A copy that lasts only for this call. The actions run later, so they capture their own texts
    // by value; the panel and the model are captured by reference and must outlive the list.
    const PanelSet shown = panel.set();
    std::vector<SetMenuItem> items;
    const auto choice = [&](const PanelSet& set, std::string title) {
        items.push_back({Kind::choice, std::move(title), set == shown, [&panel, set] { panel.setSet(set); }});
    };
    const auto section = [&](std::string title) { items.push_back({Kind::section, std::move(title), false, {}}); };
    const auto command = [&](std::string title, std::function<void()> action) {
        items.push_back({Kind::command, std::move(title), false, std::move(action)});
    };

    choice(PanelSet::current(), "Current view");
    std::vector<std::string> pinned;
    // Pinned folders that are not visible now are left out of the menu but stay pinned. A
    // section's heading is added only when it has entries.
    std::ranges::copy_if(model.panelSets().panelFolders(), std::back_inserter(pinned),
                         [&](const std::string& folder) { return model.counts().visibleDirs().contains(folder); });
    if (!pinned.empty()) {
        section("Pinned folders");
        for (const std::string& folder : pinned)
            choice(PanelSet::folder(folder), model.panelSetName(PanelSet::folder(folder)));
    }
    if (!model.userData().collections().empty()) {
        section("Collections");
        for (const vitrine::FileCollection& c : model.userData().collections())
            choice(PanelSet::collection(c.id), c.name);
    }
    if (!model.panelSets().panelSearches().empty()) {
        section("Saved searches");
        for (const std::string& text : model.panelSets().panelSearches())
            choice(PanelSet::search(text), "\u201C" + text + "\u201D");
    }
    // Added even if no command follows; QMenu by default hides a separator at the end.
    items.push_back({Kind::divider, {}, false, {}});

    // Looks in the full list of pins, not the visible ones above, so a pinned folder that is out
    // of sight is not offered for pinning again.
    if (const OptionalPath& folder = model.filters().folder();
        folder && !holds(model.panelSets().panelFolders(), *folder)) {
        command("Pin Current Folder", [&panel, &model, path = *folder] {
            model.panelSets().pinPanelFolder(path);
            panel.setSet(PanelSet::folder(path));
        });
    }
    // Trimmed before the comparison, so "logo " is not offered when "logo" is already saved. The
    // trimmed text is also what gets stored.
    if (const std::string t = trimmedSearch(model.filters().query());
        !t.empty() && !holds(model.panelSets().panelSearches(), t)) {
        command("Save Current Search \u201C" + t + "\u201D", [&panel, &model, t] {
            model.panelSets().pinPanelSearch(t);
            panel.setSet(PanelSet::search(t));
        });
    }
    // The pointer is null for other kinds of set and points into the local copy, hence the
    // captured text. Once removed, the search gives way to the current view, so the panel does not
    // stay on a set that has left the menu.
    if (const auto* search = shown.search()) {
        command("Remove This Saved Search", [&panel, &model, text = search->text] {
            model.panelSets().unpinPanelSearch(text);
            panel.setSet(PanelSet::current());
        });
    }
    if (const auto* folder = shown.folder()) {
        command("Unpin This Folder", [&panel, &model, path = folder->path] {
            model.panelSets().unpinPanelFolder(path);
            panel.setSet(PanelSet::current());
        });
    }
    return items;
}

std::unique_ptr<QMenu> makeSetMenu(MiniPanel& panel, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    // Renders the check mark for the parent's screen density, so it stays sharp on a scaled
    // display.
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    const QIcon check(icons::pixmap("checkmark", 13, SymbolWeight::medium, Theme::text.color(), dpr));
    for (SetMenuItem& item : setMenuItems(panel)) {
        const QString title = menuText(QString::fromStdString(item.title));
        switch (item.kind) {
        case SetMenuItem::Kind::section: {
            // A heading in small grey type, as menus of the design have it.
            auto* heading = new QWidgetAction(menu.get());
            auto* label = new PlainLabel(QString::fromStdString(item.title), systemFont(11, QFont::DemiBold), Theme::secondary);
            label->setContentsMargins(12, 6, 12, 2);
            // The widget action takes ownership of the label.
            heading->setDefaultWidget(label);
            heading->setText(title);
            // Disabled, so a heading cannot be chosen; it has no action to run.
            heading->setEnabled(false);
            menu->addAction(heading);
            break;
        }
        case SetMenuItem::Kind::divider: menu->addSeparator(); break;
        case SetMenuItem::Kind::choice:
        case SetMenuItem::Kind::command: {
            QAction* action = menu->addAction(title);
            if (item.checked) action->setIcon(check);
            // The action is moved out of the temporary list, which ends with the loop. With the
            // menu as context, the connection ends when the menu does.
            QObject::connect(action, &QAction::triggered, menu.get(), [run = std::move(item.action)] { run(); });
            break;
        }
        }
    }
    return menu;
}

// ---- The view

MiniPanelView::MiniPanelView(MiniPanel& panel, QWidget* parent)
    : QWidget(parent), panel_(panel), model_(panel.model()), refresh_(new Coalesced([this] { redraw(); }, this)) {
    setMinimumSize(220, 200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PanelHeader(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // Closes whichever top-level window holds the view, so the view needs no knowledge of the
    // panel's window.
    close_ = new IconButton("xmark", QStringLiteral("Close"), 14, Theme::clear, 7, [this] { window()->close(); }, header_);
    close_->setFixedSize(14, 16);
    row->addWidget(close_);

    setButton_ = new HoverButton({6, Theme::clear, Theme::hover}, {}, header_);
    setButton_->setToolTip(QStringLiteral("Pick what the panel shows"));
    // The button never grows past its full title but may shrink to 40, where the title is elided
    // in the middle.
    setButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setButton_->setMinimumWidth(40);
    setButton_->setFixedHeight(24);
    setButton_->setAction([this] { openSetMenu(); });
    row->addWidget(setButton_, 1);

    count_ = new TabularLabel(systemFont(12), Theme::secondary, header_);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(count_);
    // Takes up the spare width and pushes the size picker to the right. Its minimum of 4 is the
    // bare 4 in headerWidth(), so the two must change together.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* picker = new Capsule(0, header_);
    picker_ = picker;
    for (const TileScale s : tileScales::allCases) {
        auto* button = new HoverButton({10, Theme::clear, Theme::hover}, {}, picker);
        button->setFixedSize(24, 20);
        button->setToolTip(sizeHelp(s));
        button->setAccessibleName(sizeHelp(s));
        button->setAction([this, s] { panel_.setSize(s); });
        picker->add(button);
        // Kept in the order of allCases, because redraw() pairs buttons and sizes by index.
        sizes_.push_back(button);
    }
    row->addWidget(picker_);

    appearance_ = new ThemeSwitch(model_, appearanceScale, header_);
    row->addWidget(appearance_);
    column->addWidget(header_);

    // The layout makes the grid's view a child of this widget, while the controller goes on
    // driving it. Without a view the column is just header and footer.
    if (GridView* grid = panel_.grid().view()) column->addWidget(grid, 1);
    footer_ = new PanelFooter(this);
    column->addWidget(footer_);

    // Signals only request a redraw, so picking a new set, which may change title, count and
    // progress at once, need not paint three times.
    const auto schedule = &Coalesced::request;
    connectEach(panel_, refresh_, schedule, &MiniPanel::setChanged, &MiniPanel::sizeChanged, &MiniPanel::countChanged,
                &MiniPanel::progressChanged, &MiniPanel::busyChanged);
    // What the title and the menu read of the model.
    connectEach(model_.userData(), refresh_, schedule, &UserData::collectionsChanged);
    connectEach(model_.counts(), refresh_, schedule, &Counts::visibleDirsChanged);
    connectEach(model_.filters(), refresh_, schedule, &Filters::folderChanged, &Filters::collectionChanged,
                &Filters::kindsChanged, &Filters::tagsChanged);
    // The first fill is direct, since no signal has arrived yet to ask for it.
    redraw();
}

MiniPanelView::~MiniPanelView() = default;

void MiniPanelView::refresh() { refresh_->flush(); }

void MiniPanelView::redraw() {
    Face title;
    title.items.push_back(FaceItem::label(setTitle(), systemFont(12, QFont::Medium), Theme::text, Qt::ElideMiddle));
    title.padding = 4;
    title.alignment = Qt::AlignLeft;
    setButton_->setFace(std::move(title));
    setButton_->setAccessibleName(setTitle());
    count_->setText(countText());

    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        const TileScale s = tileScales::allCases[i];
        const bool on = s == panel_.size();
        Face face;
        face.items.push_back(FaceItem::label(tileLetter(s), systemFont(11, QFont::Medium), on ? Theme::text : Theme::secondary));
        sizes_[i]->setFace(std::move(face));
        sizes_[i]->setButtonStyle({10, on ? Theme::knob : Theme::clear, Theme::hover});
    }
    const auto& progress = panel_.progress();
    footer_->show(progress ? std::optional(QString::fromStdString(*progress)) : std::nullopt, panel_.busy());
    // Comes last, because the title and count set above decide how much room the header needs.
    chooseHeader();
}

QString MiniPanelView::setTitle() const { return QString::fromStdString(model_.panelSetName(panel_.set())); }
QString MiniPanelView::countText() const { return format::count(panel_.count()); }
QString MiniPanelView::footerText() const { return footer_->text(); }
bool MiniPanelView::footerSpins() const { return footer_->spins(); }
// isHidden() reports only an explicit hide, so the answer is right even before the window is on
// screen; isVisible() would be false then.
bool MiniPanelView::showsCount() const { return !count_->isHidden(); }
bool MiniPanelView::showsAppearance() const { return !appearance_->isHidden(); }

// Works from size hints instead of current widths, as a hidden widget has no useful width. The set
// button counts with its full title, so a long title costs the switch and the count before it is
// shortened itself.
int MiniPanelView::headerWidth(bool count, bool appearance) const {
    std::vector<int> widths{close_->width(), setButton_->sizeHint().width(), 4, picker_->sizeHint().width()};
    if (count) widths.push_back(count_->sizeHint().width());
    if (appearance) widths.push_back(ThemeSwitch::frameAt(appearanceScale).width());
    // Two margins of 12 and a gap of 8 between neighbours. With count and switch there are six
    // parts, so 24 + 40 = 64 is added to their widths; with neither there are four, which adds 48.
    int total = 2 * 12 + 8 * static_cast<int>(widths.size() - 1);
    for (const int w : widths) total += w;
    return total;
}

void MiniPanelView::chooseHeader() {
    const int w = width();
    // If both need 360 and the count alone 310, a width of 330 shows only the count and a width of
    // 300 shows neither.
    const bool both = headerWidth(true, true) <= w;
    const bool count = both || headerWidth(true, false) <= w;
    count_->setHidden(!count);
    appearance_->setHidden(!both);
}

QMenu* MiniPanelView::openSetMenu() {
    // popup() returns at once, so the menu must outlive this call. It is held until the next
    // opening replaces it.
    menu_ = makeSetMenu(panel_, this);
    menu_->popup(setButton_->mapToGlobal(QPoint(0, setButton_->height() + 4)));
    return menu_.get();
}

void MiniPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

void MiniPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Run on each resize, so the optional parts come back as soon as the window is wide enough
    // again.
    chooseHeader();
}

} // namespace quorvane
