/*
 * Draws a workspace as a small badge, and builds the top bar's button and the menu used to choose
 * a workspace. The badge's static paint() is the shared drawing: the badge widget calls it from
 * paintEvent(), and the button puts it in its face. Button and menu each hold a ModelWatch whose
 * callback runs refresh(), so a click changes the model and the display follows from there. Once
 * constructed, the menu rebuilds its rows only when the texts from shown() differ from those kept
 * at the last rebuild.
 */
#include "Vitrine/Workspaces/WorkspacePicker.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Form.h"
#include "Vitrine/Widgets/DropPanel.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Platform/Shortcuts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString firstLetter(const std::string& name) {
    const QString text = qs(name);
    // An empty name gives an empty text, which leaves the badge a plain coloured square; the check
    // also keeps at(0) inside the string.
    if (text.isEmpty()) return {};
    // A letter outside the basic plane takes two code units.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // Cutting comes before upper-casing: "harbour" gives "H", and a first character stored as a
    // surrogate pair keeps both halves.
    return text.left(length).toUpper();
}

// A widget that draws but lets the pointer through to the button below.
template <typename W> W* passive(W* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

// ---- WorkspaceBadge

WorkspaceBadge::WorkspaceBadge(const vitrine::Workspace& workspace, double side, QWidget* parent)
    : QWidget(parent), side_(side) {
    setFixedSize(sizeHint());
    setWorkspace(workspace);
}

void WorkspaceBadge::setWorkspace(const vitrine::Workspace& workspace) {
    const QString letter = firstLetter(workspace.name);
    // Compares the letter, not the whole name, so renaming "Work" to "World" causes no repaint.
    if (icon_ == workspace.icon && letter_ == letter && colour_ == workspace.colour) return;
    icon_ = workspace.icon;
    letter_ = letter;
    colour_ = workspace.colour;
    update();
}

void WorkspaceBadge::paint(QPainter& p, const QRectF& square, const vitrine::Workspace& workspace) {
    const double side = square.width();
    // The painter may belong to a button's face, so the hint, pen and font set below have to be
    // undone by restore().
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Sizes scale with the side: at 26 the corner radius is 26 * 0.27 = 7.02, a symbol gets 13 and
    // a letter 11.96.
    shape.addRoundedRect(square, side * 0.27, side * 0.27);
    if (workspace.icon) {
        p.fillPath(shape, Theme::fill.color());
        icons::paint(p, square, *workspace.icon, side * 0.5, SymbolWeight::medium, Theme::text.color());
    } else {
        p.fillPath(shape, Theme::workspace(workspace.colour).color());
        p.setPen(Qt::white);
        p.setFont(systemFont(side * 0.46, QFont::Bold));
        p.drawText(square, Qt::AlignCenter, firstLetter(workspace.name));
    }
    p.restore();
}

void WorkspaceBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // paint() wants a workspace, but the widget keeps only the three fields it draws. The kept
    // letter stands in as the name, and paint() takes its first letter again.
    vitrine::Workspace shown;
    shown.icon = icon_;
    shown.colour = colour_;
    shown.name = letter_.toStdString();
    paint(p, QRectF(0, 0, side_, side_), shown);
}

// ---- WorkspaceButton

WorkspaceButton::WorkspaceButton(AppModel& model, double maxWidth, QWidget* parent)
    : HoverButton({}, {}, parent), model_(model), maxWidth_(maxWidth) {
    setFixedHeight(32);
    setToolTip(QStringLiteral("Workspace: choose which files you see (%1\u2013%2)")
                   .arg(shortcuts::workspace(1).toString(QKeySequence::NativeText),
                        shortcuts::workspace(9).toString(QKeySequence::NativeText))
                   .toHtmlEscaped());
    // The open state is read from the model at the click, not kept here. An open workspace menu is
    // closed with nullopt; in any other case, even with a different menu open, this one is set.
    setAction([this] {
        const bool open = model_.navigation().menu() == AppModel::DropMenu::workspace;
        model_.navigation().setMenu(open ? std::nullopt : AppModel::OptionalMenu(AppModel::DropMenu::workspace));
    });
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    // The base class was given an empty style and face, so this first call supplies both.
    refresh();
}

void WorkspaceButton::refresh() {
    const vitrine::Workspace& w = model_.scope().spaces().current();
    const bool open = model_.navigation().menu() == AppModel::DropMenu::workspace;
    setButtonStyle({16, open ? Theme::fillStrong : Theme::fill, Theme::hover});
    Face f;
    f.spacing = 7;
    f.alignment = Qt::AlignLeft;
    if (w.icon) {
        f.items.push_back(FaceItem::icon(*w.icon, 12, SymbolWeight::medium, Theme::text));
        f.padding = 12;
    } else {
        // The workspace is captured by value because the face is painted later, when the reference
        // from current() may no longer show the same data.
        f.items.push_back(FaceItem::custom(
            {18, 18}, [w](QPainter& p, const QRectF& r) { WorkspaceBadge::paint(p, r, w); }));
        f.padding = 8;
    }
    f.trailingPadding = 12;
    f.items.push_back(FaceItem::label(qs(shownName(w)), systemFont(12, QFont::Medium), Theme::text));
    setFace(std::move(f));
    setAccessibleName(qs("Workspace: " + shownName(w)));
    // Comes after setFace() so that the width is taken from the new name and not from the previous
    // one.
    setFixedWidth(sizeHint().width());
}

QSize WorkspaceButton::sizeHint() const {
    // With maxWidth_ at 180, a natural width of 240 becomes 180, while 120 stays 120.
    const QSize natural = HoverButton::sizeHint();
    return {std::min(natural.width(), static_cast<int>(maxWidth_)), 32};
}

// ---- WorkspaceMenu

namespace {

HoverButton* actionRow(const std::string& symbol, const QString& title, std::function<void()> action, QWidget* parent) {
    Face f;
    f.spacing = 10;
    f.padding = 10;
    f.items = {FaceItem::icon(symbol, 12, SymbolWeight::regular, Theme::text, 26),
               FaceItem::label(title, systemFont(13), Theme::text), FaceItem::flexibleSpace()};
    auto* button = new HoverButton({8, Theme::clear, Theme::hover}, std::move(f), parent);
    button->setFixedHeight(32);
    button->setAccessibleName(title);
    button->setAction(std::move(action));
    return button;
}

} // namespace

WorkspaceMenu::WorkspaceMenu(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(2);
    auto* heading = new PlainLabel("Workspaces", systemFont(11, QFont::Medium), Theme::secondary, this);
    heading->setContentsMargins(10, 4, 10, 4);
    column_->addWidget(heading);
    auto* rule = new QWidget(this);
    auto* ruleRow = new QHBoxLayout(rule);
    ruleRow->setContentsMargins(4, 4, 4, 4);
    ruleRow->addWidget(new Hairline(false, rule));
    column_->addWidget(rule);
    add_ = actionRow("plus", QStringLiteral("Add workspace\u2026"), [this] { model_.addWorkspace(); }, this);
    settings_ = actionRow("slider.horizontal.3", QStringLiteral("Workspace settings\u2026"),
                          [this] { model_.showWorkspaceSettings(std::nullopt); }, this);
    column_->addWidget(add_);
    column_->addWidget(settings_);
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    rebuild();
    // Runs once per menu. If the counts change a subtitle, the next refresh() sees it, because
    // shown() includes the subtitles.
    model_.countWorkspaces();
}

// A cheap fingerprint of the rows. Line breaks keep neighbouring fields apart, the list order is
// part of the result, and the current id at the end makes a plain switch count as a change too.
std::vector<std::string> WorkspaceMenu::shown() const {
    std::vector<std::string> now;
    for (const vitrine::Workspace& w : model_.scope().spaces().list())
        now.push_back(w.id + '\n' + w.name + '\n' + w.icon.value_or("") + '\n' +
                      std::to_string(static_cast<int>(w.colour)) + '\n' + model_.workspaceSubtitle(w));
    now.push_back(model_.scope().spaces().currentID());
    return now;
}

// Rows carry no state of their own: anything they show changing builds them anew.
void WorkspaceMenu::refresh() {
    if (shown() != listed_) rebuild();
}

void WorkspaceMenu::rebuild() {
    // Kept from the same model state the rows are built from, so the next refresh() compares
    // against what is really on display.
    listed_ = shown();
    // A scroll area owns the widget placed in it, so deleting it takes the rows along; without one
    // the box is deleted directly. On the first call both are null and the delete does nothing.
    // The row pointers dangle from here until rows_ is cleared.
    delete (scroll_ != nullptr ? static_cast<QWidget*>(scroll_) : rowsBox_);
    scroll_ = nullptr;
    rows_.clear();

    rowsBox_ = new QWidget;
    auto* stack = new QVBoxLayout(rowsBox_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    const auto& list = model_.scope().spaces().list();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const vitrine::Workspace& w = list[i];
        const bool current = w.id == model_.scope().spaces().currentID();
        auto* row = new HoverButton({8, current ? Theme::selection : Theme::clear, Theme::hover}, {}, rowsBox_);
        row->setFixedHeight(44);
        row->setCheckable(true);
        row->setChecked(current);
        row->setAccessibleName(qs(shownName(w)));
        row->setProperty("workspace", qs(w.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 0, 10, 0);
        line->setSpacing(10);
        line->addWidget(passive(new WorkspaceBadge(w, 26, row)));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(passive(new ElidedLabel(qs(shownName(w)), systemFont(13, QFont::Medium), Theme::text,
                                                 Qt::ElideRight, row)));
        texts->addWidget(passive(new ElidedLabel(qs(model_.workspaceSubtitle(w)), systemFont(11), Theme::secondary,
                                                 Qt::ElideMiddle, row)));
        line->addLayout(texts, 1);
        line->addSpacing(4);
        if (current) {
            // The current workspace shows a check mark in place of its shortcut. Other rows count
            // from one, so index 0 asks for workspace(1), and an empty key sequence adds no label.
            line->addWidget(passive(new Symbol("checkmark", 11, SymbolWeight::semibold, Theme::text, row)));
        } else if (const QKeySequence keys = shortcuts::workspace(static_cast<int>(i) + 1); !keys.isEmpty()) {
            line->addWidget(passive(
                new PlainLabel(keys.toString(QKeySequence::NativeText), systemFont(11), Theme::tertiary, row)));
        }
        // The id is copied into the action, since w refers into the model's list and is only good
        // during this loop.
        row->setAction([this, id = w.id] { model_.switchWorkspace(id); });
        stack->addWidget(row);
        rows_.push_back(row);
    }

    QWidget* placed = rowsBox_;
    // Six rows need 6 * 44 + 5 * 2 = 274, which fits the scroll height of 276; seven need 7 * 44 +
    // 6 * 2 = 320, so from there on they scroll.
    if (list.size() >= 7) {
        scroll_ = clearScroll(rowsBox_, this);
        scroll_->setFixedHeight(rowsScrollHeight);
        placed = scroll_;
    }
    // Index 0 is the heading, so the rows land between it and the rule on every rebuild. The
    // heading must therefore be in the column before the first call.
    column_->insertWidget(1, placed);
}

QWidget* workspaceDropDown(AppModel& model, QWidget* parent) { return dropPanel(new WorkspaceMenu(model), parent); }

} // namespace quorvane
