/*
 * Covers its parent with a dimmed layer and a centred panel: the list of workspaces on the left,
 * an editor for the chosen one on the right. The choice lives in the model's navigation state, and
 * id_ is the dialog's copy of it. A click on a row changes only the model; the ModelWatch then
 * runs refresh(), which replaces the editor if needed and rebuilds the rows if their content or
 * the selection changed. Escape and a press outside the panel both ask the model to close the
 * settings, and the dialog does not remove itself.
 */
#include "Vitrine/Workspaces/WorkspaceSettingsDialog.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/EscapeCloses.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/Shadow.h"
#include "Vitrine/Workspaces/WorkspaceEditor.h"
#include "Vitrine/Workspaces/WorkspacePicker.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The raised panel: rounded, outlined, shadowed; clicks end here.
class DialogPanel final : public QWidget {
public:
    explicit DialogPanel(QWidget* parent) : QWidget(parent) {
        castShadow(this, 0.3, 30, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(shape, Theme::raised.color());
        // The list column's colour, clipped to the panel's corners.
        if (const QWidget* list = findChild<QWidget*>("list", Qt::FindDirectChildrenOnly)) {
            p.save();
            p.setClipPath(shape);
            p.fillRect(list->geometry(), Theme::column.color());
            p.restore();
        }
        p.setPen(QPen(Theme::border.color(), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards, a line one unit wide covers whole pixels and stays inside the
        // widget; the radius shrinks with it, from 14 to 13.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    }
    // Qt passes an ignored press on to the parent, and the dialog's own handler would then close
    // the settings.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

WorkspaceSettingsDialog::WorkspaceSettingsDialog(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), id_(model.navigation().editingWorkspace().value_or("")) {
    panel_ = new DialogPanel(this);
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    listColumn_ = new QWidget(panel_);
    listColumn_->setObjectName("list");
    auto* column = new QVBoxLayout(listColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new PlainLabel("Workspaces", systemFont(11, QFont::Medium), Theme::secondary, listColumn_);
    heading->setContentsMargins(20, 18, 20, 6);
    column->addWidget(heading);
    auto* rowsBox = new QWidget;
    rowsStack_ = new QVBoxLayout(rowsBox);
    rowsStack_->setContentsMargins(10, 0, 10, 10);
    rowsStack_->setSpacing(3);
    add_ = new HoverButton({8, Theme::clear, Theme::hover},
                           {.items = {FaceItem::custom({26, 26},
                                                       [](QPainter& p, const QRectF& r) {
                                                           // Draws the plus tile to match a badge of side 26,
                                                           // whose radius is 26 * 0.27, about 7, and whose
                                                           // symbol is half the side, 13.
                                                           p.setRenderHint(QPainter::Antialiasing);
                                                           QPainterPath shape;
                                                           shape.addRoundedRect(r, 7, 7);
                                                           p.fillPath(shape, Theme::fill.color());
                                                           icons::paint(p, r, "plus", 13, SymbolWeight::regular,
                                                                        Theme::text.color());
                                                       }),
                                      FaceItem::label("Add workspace", systemFont(13), Theme::text),
                                      FaceItem::flexibleSpace()},
                            .spacing = 10,
                            .padding = 10},
                           rowsBox);
    add_->setFixedHeight(38);
    add_->setAccessibleName("Add workspace");
    add_->setAction([this] { model_.addWorkspace(); });
    // The button and the stretch are the fixed end of the stack. rebuildRows() inserts above them,
    // and takes the button's parent as the parent for its rows.
    rowsStack_->addWidget(add_);
    rowsStack_->addStretch(1);
    column->addWidget(clearScroll(rowsBox, listColumn_), 1);
    row->addWidget(listColumn_);
    row->addWidget(new Hairline(true, panel_));
    rightSide_ = new QWidget(panel_);
    auto* right = new QVBoxLayout(rightSide_);
    right->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rightSide_, 1);

    new EscapeCloses(this, [this] { model_.closeWorkspaceSettings(); });
    // The keyboard leaves the grid while the dialog is up.
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    // Builds the first editor and the first rows, so the layouts they go into must exist by now.
    refresh();
}

// One text per row plus the selected id, compared by refresh() to decide on a rebuild. Without the
// id at the end, choosing another row would leave the highlight where it was.
std::vector<std::string> WorkspaceSettingsDialog::listed() const {
    std::vector<std::string> out;
    for (const vitrine::Workspace& w : model_.scope().spaces().list())
        out.push_back(w.id + '\n' + w.name + '\n' + w.icon.value_or("") + '\n' +
                      std::to_string(static_cast<int>(w.colour)));
    out.push_back(id_);
    return out;
}

void WorkspaceSettingsDialog::refresh() {
    if (!model_.navigation().editingWorkspace()) return; // closing: the window takes the dialog away
    const std::string id = *model_.navigation().editingWorkspace();
    // The id can name a workspace that is no longer in the list, for example after it was deleted;
    // the right side then stays empty.
    const bool exists = model_.scope().spaces()[id].has_value();
    // A new identity, a new editor with fresh state; the old one commits as it goes.
    if (id != id_ || (editor_ != nullptr) != exists) {
        // Reached when the id changed, when the editor's workspace is gone, or when a workspace
        // exists but has no editor yet. With the same id and a deleted workspace, the editor goes
        // and the next step makes no new one.
        id_ = id;
        delete editor_;
        editor_ = nullptr;
    }
    if (editor_ == nullptr && exists) {
        editor_ = new WorkspaceEditor(model_, id_, rightSide_);
        rightSide_->layout()->addWidget(editor_);
        // Makes the editor visible at once when the dialog is already up; under a hidden parent it
        // appears together with that parent.
        editor_->show();
    }
    // Has to follow the update of id_, which listed() includes.
    if (listed() != shownRows_) rebuildRows();
}

void WorkspaceSettingsDialog::rebuildRows() {
    shownRows_ = listed();
    // Only the workspace rows go; the add button and the stretch stay in the stack.
    for (HoverButton* r : rows_) delete r;
    rows_.clear();
    int at = 0;
    for (const vitrine::Workspace& w : model_.scope().spaces().list()) {
        const bool selected = w.id == id_;
        Face f;
        f.spacing = 10;
        f.padding = 10;
        // The face keeps its own copy of the workspace, as it is painted long after this loop has
        // ended.
        f.items.push_back(FaceItem::custom({26, 26}, [w](QPainter& p, const QRectF& r) { WorkspaceBadge::paint(p, r, w); }));
        f.items.push_back(FaceItem::label(qs(shownName(w)), systemFont(13), Theme::text));
        f.items.push_back(FaceItem::flexibleSpace());
        // Decided by id, so the label stays when this workspace is renamed.
        if (w.id == vitrine::Workspace::workID)
            f.items.push_back(FaceItem::label("Starter", systemFont(11), Theme::secondary, Qt::ElideNone));
        auto* row = new HoverButton({8, selected ? Theme::selection : Theme::clear, Theme::hover}, std::move(f),
                                    add_->parentWidget());
        row->setFixedHeight(38);
        row->setCheckable(true);
        row->setChecked(selected);
        row->setAccessibleName(qs(shownName(w)));
        row->setAction([this, id = w.id] { model_.navigation().setEditingWorkspace(id); });
        // Counting up from 0 keeps the model's order and pushes the add button down: with three
        // workspaces the rows take 0 to 2 and the button ends at 3.
        rowsStack_->insertWidget(at++, row);
        rows_.push_back(row);
    }
}

void WorkspaceSettingsDialog::place() {
    const QSize size = panelSize(this->size());
    // Half of the spare space goes on each side: a panel 800 wide in a dialog 1000 wide starts at
    // 100. The list's width is worked out from the dialog's width, not the panel's.
    panel_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    listColumn_->setFixedWidth(listWidth(width()));
}

void WorkspaceSettingsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The cast drops the fraction: 0.45 * 255 = 114.75 gives an alpha of 114.
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
}

void WorkspaceSettingsDialog::mousePressEvent(QMouseEvent* event) {
    // Keeps the press from travelling on to the parent widget. Presses inside the panel do not get
    // here, since the panel accepts them.
    event->accept();
    model_.closeWorkspaceSettings();
}

// The only caller of place(). Qt sends a resize event before a widget is first shown, so the panel
// has its geometry by then.
void WorkspaceSettingsDialog::resizeEvent(QResizeEvent*) { place(); }

} // namespace quorvane
