/*
 * Builds the settings form for one workspace, found by its id, and writes edits straight into the
 * model. Most handlers call change, which edits a copy of the workspace list and stores it back;
 * the model watch then leads to refresh, which loads the stored workspace into the widgets. The
 * excluded-names field stands apart: it is filled once, and committed when its editing ends or the
 * editor is destroyed. Folders the workspace lists beyond the model's own sources are remembered
 * while the editor lives, and their files are counted off the main thread.
 */
#include "Vitrine/Workspaces/WorkspaceEditor.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Form.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/Blocks.h"
#include "Vitrine/Workspaces/WorkspacePicker.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvane {
namespace {

using vitrine::Workspace;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Gives "a, b" for the names a and b, and an empty string for none.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A rounded outline stroked inside the widget's edge, behind its children.
class Outlined final : public QWidget {
public:
    explicit Outlined(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::border.color(), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-wide pen wholly inside the widget, where it is not
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
};

QLineEdit* plainField(const QString& placeholder, double points, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setFont(systemFont(points));
    field->setPlaceholderText(placeholder);
    QPalette colours = field->palette();
    // A transparent base lets the outlined box around the field show through.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Theme::text.color());
    field->setPalette(colours);
    return field;
}

QWidget* sectionTitle(const QString& heading, const QString& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 2);
    stack->setSpacing(2);
    stack->addWidget(new PlainLabel(heading, systemFont(13, QFont::DemiBold), Theme::text, box));
    stack->addWidget(new PlainLabel(subtitle, systemFont(11), Theme::secondary, box));
    return box;
}

HoverButton* plainButton(const QString& title, double points, const DynamicColor& colour, QWidget* parent) {
    auto* button = new HoverButton({4, Theme::clear, Theme::clear},
                                   {.items = {FaceItem::label(title, systemFont(points), colour, Qt::ElideNone)}},
                                   parent);
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A count whose digits keep their places as it changes.
class TabularText final : public QWidget {
public:
    // Points at the owner's string and makes no copy. The owner has to keep the string alive and,
    // after changing it, call updateGeometry and update, as setCount does.
    TabularText(const QString* text, QWidget* parent) : QWidget(parent), text_(text) {}
    QSize sizeHint() const override {
        const QFont font = systemFont(11);
        // Rounded up, so that a fractional width does not cut into the digits.
        return {static_cast<int>(std::ceil(tabularWidth(*text_, font))),
                static_cast<int>(std::ceil(QFontMetricsF(font).height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Theme::secondary.color());
        drawTabular(p, QRectF(rect()), Qt::AlignRight | Qt::AlignVCenter, *text_, systemFont(11));
    }

private:
    const QString* text_;
};

} // namespace

// ---- EditorSwitchRow

EditorSwitchRow::EditorSwitchRow(const QString& title, std::function<void(bool)> toggled, QWidget* parent)
    : QWidget(parent), title_(new ElidedLabel(title, systemFont(13), Theme::text, Qt::ElideMiddle, this)),
      count_(new TabularText(&countText_, this)), switch_(new Switch(this)) {
    setFixedHeight(36);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(10);
    line->addWidget(title_, 1);
    line->addWidget(count_);
    line->addWidget(switch_);
    count_->hide();
    switch_->setAccessibleName(title);
    // clicked comes from a press and not from setChecked, so setOn, which refresh uses, does not
    // call back and start another edit.
    connect(switch_, &QAbstractButton::clicked, this, [toggled = std::move(toggled)](bool on) { toggled(on); });
}

void EditorSwitchRow::setTitle(const QString& title) {
    if (title_->text() == title) return;
    title_->setText(title);
    switch_->setAccessibleName(title);
}

QString EditorSwitchRow::title() const { return title_->text(); }

// No value hides the count, whereas zero is shown as "0 files". Digits are grouped by the default
// locale, so 12345 reads "12,345 files" in US English.
void EditorSwitchRow::setCount(std::optional<std::int64_t> count) {
    const QString text = count ? QLocale().toString(static_cast<qlonglong>(*count)) + QStringLiteral(" files") : QString();
    count_->setVisible(count.has_value());
    if (text == countText_) return;
    countText_ = text;
    // The text's width may have changed, so the layout has to ask for the size hint again; a
    // repaint alone would draw into the old width.
    count_->updateGeometry();
    count_->update();
}

QString EditorSwitchRow::countText() const { return countText_; }

void EditorSwitchRow::setOn(bool on) { switch_->setChecked(on); }
bool EditorSwitchRow::isOn() const { return switch_->isChecked(); }

void EditorSwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    p.fillPath(shape, Theme::fill.color());
}

// ---- WorkspaceEditor

WorkspaceEditor::WorkspaceEditor(AppModel& model, std::string id, QWidget* parent)
    : QWidget(parent), model_(model), id_(std::move(id)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    stack->addWidget(heading());
    stack->addWidget(sourcesSection());
    stack->addWidget(rulesSection());
    stack->addStretch(1);
    column->addWidget(clearScroll(content, this), 1);
    column->addWidget(new Hairline(false, this));
    column->addWidget(footer());

    // Filled here and not in refresh, so a model change does not overwrite names that are still
    // being typed. The rules section has to exist by now, since it creates the field.
    if (const auto w = model_.scope().spaces()[id_]) excluded_->setText(qs(joined(w->excludedNames)));
    watch_ = new ModelWatch(model_, [this] { refresh(); }, this);
    // The first pass fills the controls from the model, so it comes after all the sections and the
    // footer have been built.
    refresh();
}

WorkspaceEditor::~WorkspaceEditor() {
    // The fields go after this body: their last focus change must not call back.
    name_->blockSignals(true);
    excluded_->blockSignals(true);
    // Names typed without Return or a change of focus are stored here, while the field still
    // exists to be read.
    commitExcluded();
}

// Edits a copy of the whole list and hands it back in one piece, so the model receives the
// finished change and not its steps.
void WorkspaceEditor::change(const std::function<void(Workspace&)>& edit) {
    vitrine::Workspaces spaces = model_.scope().spaces();
    spaces.update(id_, edit); // a workspace deleted meanwhile: nothing changes
    model_.scope().setSpaces(std::move(spaces));
}

// Compares the parsed names with the stored ones, so ending the editing without a change writes
// nothing. That matters because this runs on Return, on leaving the field and once more from the
// destructor.
void WorkspaceEditor::commitExcluded() {
    const std::vector<std::string> names = Workspace::parseNames(excluded_->text().toStdString());
    const auto stored = model_.scope().spaces()[id_];
    if (!stored || stored->excludedNames == names) return;
    change([&names](Workspace& w) { w.excludedNames = names; });
}

// The paths keep the model's order. refreshSources relies on that when it matches rows to
// allSources() by index.
std::vector<std::string> WorkspaceEditor::roots() const {
    std::vector<std::string> out;
    for (const SourceInfo& s : model_.counts().allSources()) out.push_back(s.path);
    return out;
}

// Gathers the workspace's sources that are not sources of the model, and counts their files. With
// model sources /A and /B and a stored list of /A and /C/x, it adds /C/x to folders_. The folder
// stays there even when the workspace no longer lists it, so its row remains and can be switched
// on again.
void WorkspaceEditor::remember() {
    const std::vector<std::string> all = roots();
    const std::set<std::string> paths(all.begin(), all.end());
    // While the model has no sources, every stored path would pass for a separate folder, so
    // nothing is gathered yet.
    if (paths.empty()) return;
    // A folder that has since become a source of the model would otherwise be listed twice.
    std::erase_if(folders_, [&](const std::string& f) { return paths.contains(f); });
    const auto stored = model_.scope().spaces()[id_];
    std::vector<std::string> collected;
    // Takes each path once, passing over the model's sources, folders already remembered and
    // repeats within the stored list.
    for (const std::string& s : stored ? stored->sources : std::vector<std::string>{})
        if (!paths.contains(s) && std::ranges::find(folders_, s) == folders_.end() &&
            std::ranges::find(collected, s) == collected.end())
            collected.push_back(s);
    // Only newly met folders are counted; those met earlier keep the counts they have.
    if (collected.empty()) return;
    // Sorting covers the new batch alone, so existing rows keep their places: with /z remembered,
    // new folders /b and /a give /z, /a, /b.
    std::ranges::sort(collected);
    folders_.insert(folders_.end(), collected.begin(), collected.end());
    // The counting lambda works on its own captures and does not touch the editor. The one that
    // receives the counts does, through this pointer, which turns null if the editor is destroyed
    // in the meantime.
    QPointer<WorkspaceEditor> self(this);
    model_.offMain(
        [items = model_.sharedItems(), collected] {
            std::map<std::string, std::int64_t> counts;
            for (const std::string& folder : collected) {
                // The slash keeps neighbours apart: /a/Pics counts /a/Pics/1.jpg but not
                // /a/Pics2/1.jpg.
                const std::string prefix = folder + "/";
                counts[folder] = std::ranges::count_if(
                    *items, [&](const vitrine::Item& i) { return i.path.starts_with(prefix); });
            }
            return counts;
        },
        [self](std::map<std::string, std::int64_t> counts) {
            if (!self) return; // its editor has gone
            // Merged entry by entry, so the counts of earlier batches stay.
            for (auto& [folder, n] : counts) self->folderCounts_[folder] = n;
            self->refresh();
        });
}

QWidget* WorkspaceEditor::heading() {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // An unknown id gets a default workspace, so the badge can be built in any case; refresh
    // returns early for such an id.
    badge_ = new WorkspaceBadge(model_.scope().spaces()[id_].value_or(Workspace{}), 38, row);
    line->addWidget(badge_);

    auto* frame = new Outlined(row);
    frame->setFixedHeight(36);
    auto* inFrame = new QHBoxLayout(frame);
    inFrame->setContentsMargins(12, 0, 12, 0);
    // refresh fills this field with setText, which does not emit textEdited, so a name coming from
    // the model is not taken for typing and written back.
    name_ = plainField(QStringLiteral("Name"), 14, frame);
    name_->setAccessibleName(QStringLiteral("Name"));
    inFrame->addWidget(name_);
    line->addWidget(frame, 1);
    // Stored as typed, at every keystroke.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { change([name = text.toStdString()](Workspace& w) { w.name = name; }); });

    swatchRow_ = new QWidget(row);
    auto* swatches = new QHBoxLayout(swatchRow_);
    swatches->setContentsMargins(0, 0, 3, 0);
    swatches->setSpacing(8);
    for (const Workspace::Colour c : vitrine::workspaceColours::allCases) {
        auto* swatch = new HoverButton({11, Theme::clear, Theme::clear}, {}, swatchRow_);
        swatch->setFixedSize(22, 22);
        swatch->setCheckable(true);
        swatch->setAccessibleName(qs(vitrine::workspaceColours::rawValue(c)));
        swatch->setCursor(Qt::PointingHandCursor);
        // The painter reads the checked state when it draws, so the face is set once and refresh
        // just needs to repaint. Holding the swatch's pointer works because the face belongs to
        // that same swatch.
        swatch->setFace({.items = {FaceItem::custom({22, 22}, [swatch, c](QPainter& p, const QRectF& r) {
                                        p.setRenderHint(QPainter::Antialiasing);
                                        const QPointF centre = r.center();
                                        p.setPen(Qt::NoPen);
                                        p.setBrush(Theme::workspace(c).color());
                                        p.drawEllipse(centre, 8, 8);
                                        if (!swatch->isChecked()) return;
                                        p.setBrush(Qt::NoBrush);
                                        p.setPen(QPen(Theme::text.color(), 1.5));
                                        // A radius of 10.25 plus half of the 1.5 pen reaches 11,
                                        // exactly the edge of the 22-wide swatch.
                                        p.drawEllipse(centre, 11 - 0.75, 11 - 0.75);
                                    })}});
        swatch->setAction([this, c] { change([c](Workspace& w) { w.colour = c; }); });
        swatches->addWidget(swatch);
        // Kept in the order of allCases, by which refresh pairs each swatch with its colour.
        swatches_.push_back(swatch);
    }
    line->addWidget(swatchRow_);
    return row;
}

QWidget* WorkspaceEditor::sourcesSection() {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(sectionTitle("Sources", "Drives and folders this workspace can see", box));
    everything_ = new EditorSwitchRow("Everything, including drives added later", [this](bool on) {
        // Switching off writes the model's current sources out as an explicit list, so with /A and
        // /B the workspace goes on seeing both and each can then be switched off by itself.
        // Switching on empties the list, as the flag then stands for everything.
        const std::vector<std::string> all = roots();
        change([on, all](Workspace& w) {
            w.allSources = on;
            w.sources = on ? std::vector<std::string>{} : all;
        });
    }, box);
    stack->addWidget(everything_);
    // The rows get a container of their own, so refreshSources can replace them while the switch
    // above and the button below stay in place.
    auto* list = new QWidget(box);
    sourceList_ = new QVBoxLayout(list);
    sourceList_->setContentsMargins(0, 0, 0, 0);
    sourceList_->setSpacing(8);
    stack->addWidget(list);
    addSource_ = plainButton(QStringLiteral("+ Add drive or folder"), 12, Theme::secondary, box);
    addSource_->setAction([this] { model_.addSources(id_); });
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 2, 0, 0);
    addRow->addWidget(addSource_);
    addRow->addStretch(1);
    stack->addLayout(addRow);
    return box;
}

QWidget* WorkspaceEditor::rulesSection() {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(
        sectionTitle("Rules", "Applied to the whole workspace: library, folders, collections and search", box));
    // Created without a title, because the wording depends on the stored value and refreshRules
    // sets it. The handler ignores the switch's state, since three values share two positions:
    // from only, one press gives hide, still on but with the other title, and the next gives show,
    // which is off.
    personal_ = new EditorSwitchRow({}, [this](bool) {
        change([](Workspace& w) {
            using P = Workspace::Personal;
            w.personal = w.personal == P::hide ? P::show : P::hide; // only and show both turn into hide
        });
    }, box);
    stack->addWidget(personal_);
    nsfw_ = new EditorSwitchRow("Hide NSFW", [this](bool on) { change([on](Workspace& w) { w.hideNSFW = on; }); }, box);
    stack->addWidget(nsfw_);

    auto* chipBox = new QWidget(box);
    auto* flow = new FlowLayout(6, chipBox);
    flow->setContentsMargins(0, 2, 0, 0);
    for (const vitrine::Kind kind : vitrine::kinds::allCases) {
        // Hidden kinds are stored as raw integers of this width; refreshRules makes the same
        // conversion before searching the list.
        const auto raw = static_cast<std::int64_t>(vitrine::kinds::rawValue(kind));
        auto* chip = new Chip(qs(vitrine::kinds::label(kind)), std::nullopt, true, false, 26, [this, raw] {
            change([raw](Workspace& w) {
                // The list names what is hidden, so pressing a chip that is on adds its kind, and
                // pressing one that is off takes it out.
                if (std::ranges::find(w.hiddenKinds, raw) == w.hiddenKinds.end()) w.hiddenKinds.push_back(raw);
                else std::erase(w.hiddenKinds, raw);
            });
        }, chipBox);
        flow->addWidget(chip);
        // Kept in the order of allCases, since refreshRules finds each chip's kind by index.
        chips_.push_back(chip);
    }
    stack->addWidget(chipBox);

    auto* names = new Outlined(box);
    names->setFixedHeight(36);
    auto* line = new QHBoxLayout(names);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(8);
    line->addWidget(new PlainLabel(QStringLiteral("Never include folders named\u2026"), systemFont(12), Theme::secondary,
                                   names));
    excluded_ = plainField(QStringLiteral("node_modules, Archive"), 12, names);
    excluded_->setAccessibleName(QStringLiteral("Never include folders named"));
    line->addWidget(excluded_, 1);
    // Return and leaving the field both end the editing.
    connect(excluded_, &QLineEdit::editingFinished, this, [this] { commitExcluded(); });
    stack->addWidget(names);
    return box;
}

QWidget* WorkspaceEditor::footer() {
    auto* bar = new QWidget(this);
    bar->setFixedHeight(60);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(24, 0, 24, 0);
    delete_ = plainButton(QStringLiteral("Delete workspace"), 12, Theme::danger, bar);
    delete_->setAction([this] {
        // Looked up at the click, so a workspace that has already gone leads to no deletion.
        if (const auto w = model_.scope().spaces()[id_]) model_.deleteWorkspace(*w);
    });
    line->addWidget(delete_);
    line->addStretch(1);
    done_ = new HoverButton({16, Theme::primary, Theme::hover},
                            {.items = {FaceItem::label("Done", systemFont(13, QFont::DemiBold), Theme::onPrimary,
                                                       Qt::ElideNone)},
                             .padding = 20},
                            bar);
    done_->setFixedHeight(32);
    done_->setAccessibleName(QStringLiteral("Done"));
    done_->setAction([this] { model_.closeWorkspaceSettings(); });
    line->addWidget(done_);
    return bar;
}

// Loads the stored workspace into the controls without starting an edit: the setters used here do
// not set off the handlers that call change.
void WorkspaceEditor::refresh() {
    const auto stored = model_.scope().spaces()[id_];
    if (!stored) return; // deleted: the dialog moves on to another one
    const Workspace& w = *stored;

    badge_->setWorkspace(w);
    // Only an edit from elsewhere replaces the text: typing keeps its cursor.
    if (name_->text() != qs(w.name)) name_->setText(qs(w.name));
    swatchRow_->setVisible(!w.icon);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool chosen = vitrine::workspaceColours::allCases[i] == w.colour;
        if (swatches_[i]->isChecked() != chosen) {
            // The chosen ring is drawn from this state by the swatch's own painter, hence the
            // explicit repaint.
            swatches_[i]->setChecked(chosen);
            swatches_[i]->update();
        }
    }

    // remember may start a count over all items, so it runs just when the stored sources or the
    // number of model sources differ from last time. It has to come before refreshSources, which
    // lists the folders it gathers.
    const std::pair<std::vector<std::string>, std::size_t> now{w.sources, model_.counts().allSources().size()};
    if (remembered_ != now) {
        // Recorded before the call, so the refresh that follows the finished count finds nothing
        // new and does not gather again.
        remembered_ = now;
        remember();
    }
    refreshSources(w);
    refreshRules(w);

    const bool deletable = model_.scope().spaces().list().size() >= 2;
    delete_->setEnabled(deletable);
    // The label's colour is part of the face, so greying it out means setting a new face.
    delete_->setFace({.items = {FaceItem::label(QStringLiteral("Delete workspace"), systemFont(12),
                                                deletable ? Theme::danger : Theme::tertiary, Qt::ElideNone)}});
    delete_->setToolTip(deletable ? QStringLiteral("Your files aren't touched")
                                  : QStringLiteral("There is always at least one workspace"));
}

// Lists the model's sources first and the remembered folders after them. Rows are rebuilt when the
// paths or their order differ; otherwise they stay and just receive new titles, states and counts.
void WorkspaceEditor::refreshSources(const Workspace& w) {
    everything_->setOn(w.allSources);
    std::vector<std::string> wanted = roots();
    // Marks where the model's sources end. With two sources and one folder, rows 0 and 1 take
    // their counts from allSources() by index, and row 2 looks its count up in folderCounts_.
    const std::size_t sourceCount = wanted.size();
    wanted.insert(wanted.end(), folders_.begin(), folders_.end());
    std::vector<std::string> listed;
    for (const auto& [path, row] : sourceRows_) listed.push_back(path);
    if (listed != wanted) {
        // Deleting a widget also takes it out of its layout, so just the list of rows is left to
        // clear.
        for (const auto& [path, row] : sourceRows_) delete row;
        sourceRows_.clear();
        for (const std::string& path : wanted) {
            auto* row = new EditorSwitchRow(qs(model_.sourceName(path)), [this, path](bool on) {
                // Read at the click and not when the row was built, so setSource gets the sources
                // as they are then.
                const std::vector<std::string> all = roots();
                change([&](Workspace& edited) { edited.setSource(path, on, all); });
            }, sourceList_->parentWidget());
            sourceList_->addWidget(row);
            sourceRows_.emplace_back(path, row);
        }
    }
    for (std::size_t i = 0; i < sourceRows_.size(); ++i) {
        const auto& [path, row] = sourceRows_[i];
        row->setTitle(qs(model_.sourceName(path)));
        row->setOn(w.includes(path));
        if (i < sourceCount) {
            row->setCount(model_.counts().allSources()[i].count);
        } else {
            // Until the background count arrives the folder has no entry, and its row shows no
            // count at all rather than zero files.
            const auto known = folderCounts_.find(path);
            row->setCount(known == folderCounts_.end() ? std::nullopt : std::optional(known->second));
        }
    }
}

void WorkspaceEditor::refreshRules(const Workspace& w) {
    using P = Workspace::Personal;
    personal_->setTitle(w.personal == P::only ? QStringLiteral("Show only personal photos and folders")
                                              : QStringLiteral("Hide personal photos and folders"));
    // Both hide and only count as on; the title set above tells them apart.
    personal_->setOn(w.personal != P::show);
    nsfw_->setOn(w.hideNSFW);
    nsfw_->setEnabled(model_.nsfwReady());
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const auto raw = static_cast<std::int64_t>(vitrine::kinds::rawValue(vitrine::kinds::allCases[i]));
        // A kind missing from the hidden list is shown, so an empty list turns every chip on.
        const bool on = std::ranges::find(w.hiddenKinds, raw) == w.hiddenKinds.end();
        chips_[i]->setOn(on);
        chips_[i]->setToolTip(on ? QStringLiteral("Shown in this workspace") : QStringLiteral("Hidden in this workspace"));
    }
}

} // namespace quorvane
