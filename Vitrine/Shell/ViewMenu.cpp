/*
 * Builds the view menu: display options on top, action rows below. A user's choice is written
 * straight to the model's display or filter settings, and `ViewOptions::refresh` later sets the
 * controls from the model and disables those the current mode does not use. `ViewMenu` passes that
 * refresh to a `ModelWatch`, while the action rows close the menu and then call their function.
 * Choices travel as indexes, so segments and combo box entries must keep the order of the arrays
 * they index.
 */
#include "Vitrine/Shell/ViewMenu.h"

#include "Vitrine/Model/Panel.h"
#include "Vitrine/Model/PanelSet.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Platform/Shortcuts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>

namespace quorvane {

namespace {

using Mode = GridLayout::Mode;

// The order must match the Grid, Masonry and List segments in `ViewOptions`. Index 1 means masonry
// both when a segment is pressed and when `refresh` looks up the mode.
constexpr std::array<Mode, 3> modes{Mode::grid, Mode::masonry, Mode::list};

// A title over its controls.
QWidget* section(const QString& title, QWidget* parent, QVBoxLayout*& body) {
    auto* box = new QWidget(parent);
    // Redirects the caller's `body` to this section's layout, so widgets added afterwards land
    // here until the next call to `section`.
    body = new QVBoxLayout(box);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    body->addWidget(new PlainLabel(title, systemFont(11, QFont::Medium), Theme::secondary, box));
    return box;
}

QCheckBox* checkBox(const QString& title, QWidget* parent, std::function<void(bool)> set) {
    auto* box = new QCheckBox(title, parent);
    box->setFont(systemFont(13));
    // `clicked` is sent for the user's clicks but not for `setChecked`, so `refresh` can set the
    // box without writing back to the model. With `toggled` it would. The connection ends when
    // `parent` is destroyed.
    QObject::connect(box, &QCheckBox::clicked, parent, std::move(set));
    return box;
}

} // namespace

// ---- Segmented ------------------------------------------------------------------

Segmented::Segmented(std::vector<Segment> segments, std::function<void(int)> choose, QWidget* parent)
    : Capsule(2, parent), segments_(std::move(segments)) {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto* button = new HoverButton({}, {}, this);
        button->setFixedHeight(26);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAccessibleName(segments_[i].title);
        // A press only reports the index. The highlight moves when the owner calls `setChosen`, so
        // it shows what the model accepted, not what was pressed.
        button->setAction([choose, i] { choose(static_cast<int>(i)); });
        add(button);
        buttons_.push_back(button);
    }
    // The buttons have no face until this call fills them in. `chosen_` must therefore start at a
    // value other than 0, or the early return in `setChosen` would leave them blank.
    setChosen(0);
}

// Rebuilds every button's face, since both the old and the new choice change weight and fill. An
// index that matches no button leaves all of them unlit.
void Segmented::setChosen(int index) {
    if (index == chosen_) return;
    chosen_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool on = static_cast<int>(i) == index;
        Face face{.items = {}, .spacing = 5, .padding = 8};
        // Segments without a symbol, such as the tile sizes, show their title alone.
        if (!segments_[i].symbol.empty())
            face.items.push_back(FaceItem::icon(segments_[i].symbol, 11, SymbolWeight::regular, Theme::text));
        face.items.push_back(FaceItem::label(segments_[i].title, systemFont(12, on ? QFont::Medium : QFont::Normal),
                                             Theme::text));
        buttons_[i]->setButtonStyle({.radius = 13, .fill = on ? Theme::knob : Theme::clear, .hover = Theme::hover});
        buttons_[i]->setFace(std::move(face));
        buttons_[i]->setChecked(on);
    }
}

// ---- ViewOptions ----------------------------------------------------------------

ViewOptions::ViewOptions(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QVBoxLayout* body = nullptr;

    column->addWidget(section(QStringLiteral("View"), this, body));
    mode_ = new Segmented(
        {{QStringLiteral("Grid"), "square.grid.2x2"},
         {QStringLiteral("Masonry"), "rectangle.3.group"},
         {QStringLiteral("List"), "list.bullet"}},
        [this](int i) { model_.display().setDisplayMode(modes[static_cast<std::size_t>(i)]); }, this);
    body->addWidget(mode_);

    column->addWidget(section(QStringLiteral("Arrange"), this, body));
    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(8);
    sortRow->addWidget(new PlainLabel(QStringLiteral("Sort"), systemFont(13), Theme::text, this));
    sort_ = new QComboBox(this);
    sort_->setFont(systemFont(13));
    // Entries are added in the order of `allCases`, which lets the chosen row number serve as an
    // index into it.
    for (const vitrine::Sorting s : vitrine::sortings::allCases)
        sort_->addItem(QString::fromUtf8(vitrine::sortings::label(s).data()));
    // `activated` is sent when the user picks an entry, not when `refresh` calls
    // `setCurrentIndex`, so a refresh does not set the sort order again.
    connect(sort_, &QComboBox::activated, this,
            [this](int i) { model_.filters().setSort(vitrine::sortings::allCases[static_cast<std::size_t>(i)]); });
    sortRow->addWidget(sort_, 1);
    body->addLayout(sortRow);
    fill_ = checkBox(QStringLiteral("Fill tiles (crop to the square)"), this,
                     [this](bool on) { model_.display().setFillTiles(on); });
    body->addWidget(fill_);
    group_ = checkBox(QStringLiteral("Group formats of one design"), this,
                      [this](bool on) { model_.display().setGroupFormats(on); });
    body->addWidget(group_);

    tilesSection_ = section(QStringLiteral("Show on tiles"), this, body);
    column->addWidget(tilesSection_);
    // Pairs each title with the member it switches. `refresh` lists its values in this same order
    // and treats box 0 as Name, so a new or moved entry must be changed there too.
    const std::array<std::pair<QString, bool TileOptions::*>, 4> fields{{{QStringLiteral("Name"), &TileOptions::name},
                                                                        {QStringLiteral("File type on hover"),
                                                                         &TileOptions::badge},
                                                                        {QStringLiteral("Online-only mark"),
                                                                         &TileOptions::cloud},
                                                                        {QStringLiteral("Rating"), &TileOptions::rating}}};
    // The lambda copies the member pointer because `fields` is gone once the constructor returns,
    // while the box can be clicked long after.
    for (const auto& [title, field] : fields) {
        QCheckBox* box = checkBox(title, tilesSection_, [this, field = field](bool on) {
            // Reads the current options, changes one member and stores the whole set, so the other
            // three switches keep their values.
            TileOptions options = model_.display().tileOptions();
            options.*field = on;
            model_.display().setTileOptions(options);
        });
        body->addWidget(box);
        tileBoxes_.push_back(box);
    }

    sizeSection_ = section(QStringLiteral("Tile size"), this, body);
    column->addWidget(sizeSection_);
    size_ = new Segmented(
        {{QStringLiteral("Small"), {}}, {QStringLiteral("Medium"), {}}, {QStringLiteral("Large"), {}}},
        [this](int i) { model_.display().setTileScale(tileScales::allCases[static_cast<std::size_t>(i)]); },
        sizeSection_);
    size_->setToolTip(QStringLiteral("Columns follow the window: fewer when it's narrow, more when it's wide (") +
                      shortcuts::largerTiles().toString(QKeySequence::NativeText) + QStringLiteral(" and ") +
                      shortcuts::smallerTiles().toString(QKeySequence::NativeText) + QStringLiteral(" to change size)"));
    body->addWidget(size_);
    refresh();
}

void ViewOptions::refresh() {
    const Mode mode = model_.display().displayMode();
    // Turns the mode back into its position: list is found at 2, so the third segment is lit.
    mode_->setChosen(static_cast<int>(std::ranges::find(modes, mode) - modes.begin()));
    sort_->setCurrentIndex(static_cast<int>(std::ranges::find(vitrine::sortings::allCases, model_.filters().sort()) -
                                            vitrine::sortings::allCases.begin()));
    fill_->setChecked(model_.display().fillTiles());
    // Cropping to the square applies in the grid alone, while grouping is offered in the grid and
    // in masonry.
    fill_->setEnabled(mode == Mode::grid);
    group_->setChecked(model_.display().groupFormats());
    group_->setEnabled(mode != Mode::list);
    const TileOptions options = model_.display().tileOptions();
    const std::array<bool, 4> values{options.name, options.badge, options.cloud, options.rating};
    for (std::size_t i = 0; i < tileBoxes_.size(); ++i) tileBoxes_[i]->setChecked(values[i]);
    // Disabling a section disables the boxes inside it, whatever their own setting.
    tilesSection_->setEnabled(mode != Mode::list);
    // Name can be switched only in the grid. In masonry this box is grey while the other three
    // stay usable; in the list the disabled section overrules them all.
    tileBoxes_[0]->setEnabled(mode == Mode::grid);
    sizeSection_->setEnabled(mode != Mode::list);
    size_->setChosen(static_cast<int>(std::ranges::find(tileScales::allCases, model_.display().tileScale()) -
                                      tileScales::allCases.begin()));
}

// ---- ViewMenu -------------------------------------------------------------------

ViewMenu::ViewMenu(AppModel& model, std::function<void()> fullScreen, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    options_ = new ViewOptions(model, this);
    column->addWidget(options_);
    column->addWidget(new Hairline(false, this));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(1);
    rows->addWidget(actionRow("rectangle.portrait.on.rectangle.portrait", QStringLiteral("Open in Mini Panel"),
                              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), [this] {
                                  // The model may have no panel; the row then only closes the
                                  // menu.
                                  if (Panel* panel = model_.panel()) panel->show(PanelSet::current());
                              }));
    rows->addWidget(actionRow("arrow.clockwise", QStringLiteral("Re-index"), shortcuts::reindex(),
                              [this] { model_.reindex(); }));
    rows->addWidget(actionRow("arrow.up.left.and.arrow.down.right", QStringLiteral("Full Screen"),
                              shortcuts::fullScreen(), [fullScreen = std::move(fullScreen)] {
                                  // An empty function is allowed here; calling it without the test
                                  // would throw.
                                  if (fullScreen) fullScreen();
                              }));
    column->addLayout(rows);
    // Only the options are refreshed, because the action rows show nothing that depends on the
    // model.
    watch_ = new ModelWatch(model, [this] { options_->refresh(); }, this);
}

// The flexible space pushes the shortcut to the row's right edge. The keys are shown as text only;
// nothing here makes them work.
HoverButton* ViewMenu::actionRow(const char* symbol, const QString& title, const QKeySequence& keys,
                                 std::function<void()> act) {
    auto* button = new HoverButton(
        {.radius = 6, .fill = Theme::clear, .hover = Theme::hover},
        {.items = {FaceItem::icon(symbol, 12, SymbolWeight::regular, Theme::text, 18),
                   FaceItem::label(title, systemFont(13), Theme::text), FaceItem::flexibleSpace(),
                   FaceItem::label(keys.toString(QKeySequence::NativeText), systemFont(11), Theme::tertiary)},
         .spacing = 8,
         .padding = 6},
        this);
    button->setFixedHeight(28);
    button->setAccessibleName(title);
    // The panel closes before the row acts.
    button->setAction([this, act = std::move(act)] {
        model_.navigation().setMenu(std::nullopt);
        act();
    });
    // Rows are recorded in the order they are made: Mini Panel, Re-index, Full Screen.
    actions_.push_back(button);
    return button;
}

} // namespace quorvane
