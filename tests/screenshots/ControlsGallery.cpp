// The shared controls in their states, the palette and the symbols.
#include "tests/screenshots/Screenshots.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvane::screenshots {

namespace {

// A page on the window background with a title and captioned sections.
class Page {
public:
    // The page holds the root widget by unique_ptr, and the column layout is made with that widget
    // as its parent, so whatever is later added to the column belongs to the root and is deleted
    // with it. column_ is only a borrowed pointer into that tree.
    explicit Page(const QString& title) : root_(std::make_unique<QWidget>()) {
        root_->setAutoFillBackground(true);
        column_ = new QVBoxLayout(root_.get());
        column_->setContentsMargins(28, 24, 28, 24);
        column_->setSpacing(10);
        column_->addWidget(new PlainLabel(title, systemFont(18, QFont::DemiBold), Theme::text));
    }

    // A caption above a row of items, each with a small note under it.
    QHBoxLayout* section(const QString& caption) {
        // The extra space goes above the caption, so a caption stands nearer to its own row than
        // to the section before it.
        column_->addSpacing(8);
        column_->addWidget(new PlainLabel(caption, systemFont(11, QFont::Medium), Theme::secondary));
        // The row has no parent until addLayout below ties it to the page. The caller gets a
        // borrowed pointer to fill, and widgets added through it become children of the root.
        auto* row = new QHBoxLayout;
        row->setSpacing(18);
        row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column_->addLayout(row);
        return row;
    }

    // For content that does not fit one row: palette() asks section() for the caption alone,
    // leaves its row empty and adds a grid here.
    QVBoxLayout* column() { return column_; }

    // Ends the page. The stretch must come last, as it takes the spare height and keeps the
    // sections packed at the top. The widget is moved out to the caller, so this is called once
    // and the page is not used afterwards.
    std::unique_ptr<QWidget> done() {
        column_->addStretch(1);
        return std::move(root_);
    }

private:
    std::unique_ptr<QWidget> root_;
    QVBoxLayout* column_;
};

// Puts a control in a fixed box with its note below and appends the pair to the row. The layouts
// pass ownership of w to the page, so callers hand over a plain new widget and may go on using the
// pointer only while the page lives.
void item(QHBoxLayout* row, QWidget* w, const QString& note) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(6);
    // One height for the row's controls, so the notes line up.
    auto* box = new QWidget;
    // Of the heights set in this gallery the largest is 34, the primary button, so 36 leaves it
    // room.
    box->setFixedHeight(36);
    auto* centred = new QHBoxLayout(box);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(w, 0, Qt::AlignCenter);
    cell->addWidget(box, 0, Qt::AlignHCenter);
    cell->addWidget(new PlainLabel(note, systemFont(10), Theme::tertiary), 0, Qt::AlignHCenter);
    row->addLayout(cell);
}

// A surface of one theme colour, for the column mock-up.
class Surface : public QWidget {
public:
    explicit Surface(const DynamicColor& colour) : colour_(colour) {}

protected:
    // The colour is asked for at each paint and not once at construction, so a repaint picks up
    // whatever the theme colour then gives.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_.color()); }

private:
    DynamicColor colour_;
};

// Builds one section after another. The Context is not needed: the states shown are set by hand on
// each control, and the page comes out the same for any caller.
std::unique_ptr<QWidget> controls(const Context&) {
    Page page("Shared controls");

    auto* icons = page.section("ICON BUTTONS");
    item(icons, new IconButton("sidebar.left", "Show or hide the sidebar", 28, Theme::fill, 8, {}), "fill");
    auto* group = new Capsule;
    group->add(new IconButton("magnifyingglass", "Search", 28, Theme::clear, 14, {}));
    group->add(new IconButton("sidebar.right", "Details", 28, Theme::clear, 14, {}));
    item(icons, group, "in a capsule");
    item(icons, new IconButton("plus", "Add a folder", 24, Theme::clear, 8, {}), "clear, 24");
    auto* hovered = new IconButton("chevron.left.2", "Close", 28, Theme::clear, 8, {});
    // No pointer rests on a control while the page is drawn, so the hover state is set directly.
    hovered->setOver(true);
    item(icons, hovered, "hover");
    auto* pressed = new IconButton("folder", "Reveal", 28, Theme::fill, 8, {});
    // A button is pressed with the pointer on it, so this one is both over and down.
    pressed->setOver(true);
    pressed->setDown(true);
    item(icons, pressed, "pressed");
    auto* disabled = new IconButton("eye", "Quick Look", 28, Theme::fill, 8, {});
    disabled->setEnabled(false);
    item(icons, disabled, "disabled");

    auto* chips = page.section("CHIPS");
    // The first flag is the on state and the second the dashed outline, as the notes show;
    // std::nullopt leaves the symbol out.
    item(chips, new Chip("Filters", "line.3.horizontal.decrease", false, false, 30, {}), "off");
    item(chips, new Chip("Filters", "line.3.horizontal.decrease", true, false, 30, {}), "on");
    item(chips, new Chip("Last 7 days", std::nullopt, false, false, 26, {}), "no symbol");
    item(chips, new Chip("This year", std::nullopt, true, false, 26, {}), "no symbol, on");
    item(chips, new Chip("Add", "plus", false, true, 26, {}), "dashed");
    item(chips, new Chip("Add", "plus", true, true, 26, {}), "dashed, on");
    auto* overChip = new Chip("client-x", std::nullopt, false, false, 26, {});
    overChip->setOver(true);
    item(chips, overChip, "hover");
    auto* offChip = new Chip("Archive", std::nullopt, false, false, 26, {});
    offChip->setEnabled(false);
    item(chips, offChip, "disabled");

    auto* faces = page.section("HOVER BUTTONS");
    auto* menuRow = new HoverButton({6, Theme::clear, Theme::hover},
                                    {{FaceItem::icon("arrow.clockwise", 12, SymbolWeight::regular, Theme::text, 18),
                                      FaceItem::label("Re-index", systemFont(13), Theme::text),
                                      FaceItem::flexibleSpace(),
                                      FaceItem::label("Ctrl+R", systemFont(11), Theme::tertiary, Qt::ElideNone)},
                                     8, 6});
    // The fixed width gives the flexible space something to fill, which parts the label on the
    // left from the shortcut on the right.
    menuRow->setFixedSize(220, 28);
    menuRow->setOver(true);
    item(faces, menuRow, "menu row, hover");
    auto* filter = new HoverButton({12, Theme::selection, Theme::hover},
                                   {{FaceItem::label("Red", systemFont(11, QFont::Medium), Theme::text),
                                     FaceItem::icon("xmark", 8, SymbolWeight::bold, Theme::secondary)},
                                    6, 10});
    filter->setFixedHeight(24);
    item(faces, filter, "filter chip");
    auto* open = new HoverButton({8, Theme::primary, Theme::background.opacity(0.12)},
                                 {{FaceItem::icon("arrow.up.right", 13, SymbolWeight::medium, Theme::onPrimary),
                                   FaceItem::label("Open", systemFont(13, QFont::Medium), Theme::onPrimary)},
                                  6, 0});
    open->setFixedSize(200, 34);
    item(faces, open, "primary");
    auto* longName = new HoverButton(
        {8, Theme::fill, Theme::hover},
        {{FaceItem::custom({18, 18},
                           [](QPainter& p, const QRectF& r) {
                               // Without this the painter's current pen could draw an outline
                               // round the square. The colour is looked up inside the callback,
                               // hence at paint time.
                               p.setPen(Qt::NoPen);
                               p.setBrush(Theme::workspace(vitrine::Workspace::Colour::purple).color());
                               p.drawRoundedRect(r, 5, 5);
                           }),
          FaceItem::label("Autumn campaign for the harbour café", systemFont(12, QFont::Medium), Theme::text,
                          Qt::ElideRight)},
         7, 10, Qt::AlignLeft});
    // Narrower than the square and the full name need together, so the label has to shorten the
    // name at its right end.
    longName->setFixedSize(190, 30);
    item(faces, longName, "elided");

    auto* lines = page.section("HAIRLINES AND COLUMN DIVIDERS");
    // A mock-up of a window's columns: four surfaces with a divider or hairline between
    // neighbours.
    auto* frame = new QWidget;
    frame->setFixedSize(640, 150);
    auto* cols = new QHBoxLayout(frame);
    cols->setContentsMargins(0, 0, 0, 0);
    // Spacing and margins are zero so that the surfaces touch their dividers; a gap would let the
    // page background show through.
    cols->setSpacing(0);
    auto* sidebar = new Surface(Theme::background);
    auto* sideRows = new QVBoxLayout(sidebar);
    for (const char* name : {"All files", "Design", "Vector", "Image"})
        sideRows->addWidget(new PlainLabel(name, systemFont(13), Theme::text2));
    // The stretch factors 2, 2, 3 and 2 add up to 9, so the files column aims at a third of the
    // width left by the dividers.
    cols->addWidget(sidebar, 2);
    cols->addWidget(new ColumnDivider(160, 1, {}));
    auto* folders = new Surface(Theme::column);
    auto* folderRows = new QVBoxLayout(folders);
    folderRows->addWidget(new PlainLabel("Clients", systemFont(13), Theme::text2));
    folderRows->addWidget(new Hairline);
    folderRows->addWidget(new PlainLabel("Photography", systemFont(13), Theme::text2));
    folderRows->addStretch();
    cols->addWidget(folders, 2);
    cols->addWidget(new Hairline(true));
    auto* files = new Surface(Theme::background);
    auto* fileRows = new QVBoxLayout(files);
    // A file name that looks like markup. A Qt label left to detect the format itself would take
    // it for rich text and look for a picture.
    fileRows->addWidget(new PlainLabel("<img src=x> moodboard.png", systemFont(13), Theme::text));
    fileRows->addWidget(new PlainLabel("a name shown as plain text", systemFont(11), Theme::secondary));
    fileRows->addWidget(new PlainLabel("mockup-1920x1080 final.png", systemFont(13), Theme::text));
    fileRows->addStretch();
    cols->addWidget(files, 3);
    cols->addWidget(new ColumnDivider(240, -1, {}));
    auto* details = new Surface(Theme::background);
    auto* detailRows = new QVBoxLayout(details);
    detailRows->addWidget(new PlainLabel("Details", systemFont(13, QFont::DemiBold), Theme::text));
    // The figures go through the shared formatters, so this line follows any change in them.
    detailRows->addWidget(new PlainLabel(format::fileSize(2'400'000) + " · " + format::duration(65) + " · " +
                                                  format::count(12345),
                                              systemFont(11), Theme::secondary));
    detailRows->addStretch();
    cols->addWidget(details, 2);
    auto* framed = new QVBoxLayout;
    framed->setSpacing(0);
    framed->addWidget(new Hairline);
    framed->addWidget(frame);
    framed->addWidget(new Hairline);
    auto* framedBox = new QWidget;
    framedBox->setFixedWidth(640);
    framedBox->setLayout(framed);
    // A layout set on a widget gets the style's margins by default. They would leave less than 640
    // inside a box of 640, and the frame, fixed at 640, would no longer fit.
    framed->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(framedBox);
    return page.done();
}

// Shows the theme colours and then the symbols, each as a grid under its caption. Both lists are
// read from the program, so a new colour or symbol turns up here by itself.
std::unique_ptr<QWidget> palette(const Context&) {
    Page page("Palette and symbols");

    page.section("COLOURS");
    auto* swatches = new QGridLayout;
    swatches->setHorizontalSpacing(14);
    swatches->setVerticalSpacing(10);
    // Holds pointers, so the colours must outlive the loop below. The workspace colours are
    // appended and therefore come last in the grid.
    std::vector<const DynamicColor*> all(Theme::entries().begin(), Theme::entries().end());
    for (const auto c : vitrine::workspaceColours::allCases) all.push_back(&Theme::workspace(c));
    constexpr int perRow = 8;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const DynamicColor colour = *all[i];
        auto* swatch = new QVBoxLayout;
        swatch->setSpacing(4);
        auto* chip = new HoverButton({7, colour, Theme::clear},
                                     {{FaceItem::custom({36, 36},
                                                        [](QPainter& p, const QRectF& r) {
                                                            p.setPen(QPen(Theme::border.color(), 1));
                                                            p.setBrush(Qt::NoBrush);
                                                            // Moving the edges in by half a pixel puts the
                                                            // middle of the one-wide line on pixel centres: in a
                                                            // 36 square it runs from 0.5 to 35.5 and is not cut
                                                            // off at the edge.
                                                            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
                                                        })},
                                      0, 0});
        chip->setFixedSize(36, 36);
        swatch->addWidget(chip, 0, Qt::AlignHCenter);
        // The name is passed with its length, so it need not end in a null character.
        auto* name = new PlainLabel(QString::fromUtf8(colour.name().data(), static_cast<int>(colour.name().size())),
                                    systemFont(10), Theme::secondary);
        // One width keeps the columns even. Eight names of 104 and seven gaps of 14 make 930,
        // within the 944 that the margins leave of a scene 1000 wide.
        name->setFixedWidth(104);
        name->setAlignment(Qt::AlignHCenter);
        swatch->addWidget(name, 0, Qt::AlignHCenter);
        // Fills row by row: index 10 lands in row 1, column 2.
        swatches->addLayout(swatch, static_cast<int>(i) / perRow, static_cast<int>(i) % perRow);
    }
    page.column()->addLayout(swatches);

    page.section("SYMBOLS (13 POINTS, MEDIUM, TEXT2)");
    auto* symbols = new QGridLayout;
    symbols->setHorizontalSpacing(12);
    symbols->setVerticalSpacing(4);
    std::vector<std::string_view> names = icons::names();
    // A name outside the set, to show what is drawn when a symbol is not found.
    names.push_back("not.a.known.symbol");
    constexpr int perColumn = 12;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString text = QString::fromUtf8(names[i].data(), static_cast<int>(names[i].size()));
        auto* cell = new HoverButton({6, Theme::clear, Theme::hover},
                                     {{FaceItem::icon(std::string(names[i]), 13, SymbolWeight::medium, Theme::text2, 22),
                                       FaceItem::label(text, systemFont(11), Theme::secondary, Qt::ElideMiddle)},
                                      6, 4, Qt::AlignLeft});
        cell->setFixedSize(178, 24);
        // Fills column by column, unlike the swatches: index 14 lands in row 2, column 1. Five
        // columns of 178 with gaps of 12 take 938, so up to 60 cells fit the page's width.
        symbols->addWidget(cell, static_cast<int>(i) % perColumn, static_cast<int>(i) / perColumn);
    }
    page.column()->addLayout(symbols);
    return page.done();
}

// Nothing here calls the two builders. Constructing these objects at program start hands over each
// scene's name, size and builder.
const Add controlsScene{{"controls", {1000, 640}, controls}};
const Add paletteScene{{"palette", {1000, 760}, palette}};

} // namespace

} // namespace quorvane::screenshots
