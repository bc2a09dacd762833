#include "Vitrine/Widgets/Controls.h"

#include "Vitrine/Platform/Look.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

// Mouse events sent straight to a widget, with the global position given.
void mouse(QWidget* w, QEvent::Type type, QPointF local, QPointF global, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A solid black button on white, so opacity reads off one pixel.
struct Blackboard {
    QWidget window;
    HoverButton* button;
    Blackboard() {
        window.setAutoFillBackground(true);
        QPalette p;
        p.setColor(QPalette::Window, Qt::white);
        window.setPalette(p);
        window.resize(60, 40);
        button = new HoverButton({0, Theme::dynamic("black", 0, 0), Theme::dynamic("red", 0xFF0000, 0xFF0000)}, {},
                                 &window);
        button->setGeometry(10, 10, 40, 20);
        window.show();
    }
    QColor centre() { return window.grab().toImage().pixelColor(30, 20); }
};

} // namespace

TEST(HoverButton, DisabledShowsNoHoverAtFortyPercent) {
    Blackboard b;
    EXPECT_EQ(b.centre().red(), 0);
    b.button->setOver(true);
    EXPECT_TRUE(b.button->showsHover());
    EXPECT_GT(b.centre().red(), 200); // the hover colour over the fill

    b.button->setEnabled(false);
    b.button->setOver(true);
    EXPECT_FALSE(b.button->showsHover());
    EXPECT_DOUBLE_EQ(b.button->opacity(), 0.4);
    const QColor c = b.centre();
    EXPECT_EQ(c.red(), c.green()); // no red: no hover
    EXPECT_NEAR(c.red(), 255 * 0.6, 3);
}

TEST(HoverButton, PressedDimsToSeventyPercentUntilRelease) {
    Blackboard b;
    int clicks = 0;
    b.button->setAction([&] { ++clicks; });
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_DOUBLE_EQ(b.button->opacity(), 0.7);
    EXPECT_NEAR(b.centre().green(), 255 * 0.3, 3);
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_DOUBLE_EQ(b.button->opacity(), 1.0);
    EXPECT_EQ(b.centre().green(), 0);
    EXPECT_EQ(clicks, 1);
}

TEST(HoverButton, PointerEnteringAndLeavingSetsOver) {
    Blackboard b;
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(b.button, &enter);
    EXPECT_TRUE(b.button->over());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b.button, &leave);
    EXPECT_FALSE(b.button->over());
}

TEST(IconButton, TheWholeRoundedShapeTakesClicks) {
    int clicks = 0;
    IconButton button("plus", "Add a folder to the library", 28, Theme::clear, 14, [&] { ++clicks; });
    button.show();
    EXPECT_EQ(button.size(), QSize(28, 28));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, 14)); // inside the circle, well off the glyph
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // the square's corner, outside the circle
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.accessibleName(), "Add a folder to the library");
    EXPECT_FALSE(button.toolTip().isEmpty());
}

TEST(Chip, OutlineOnlyWhileOffAndWidthFollowsTheContent) {
    Chip off("Filters", "line.3.horizontal.decrease", false, false, 30, {});
    Chip dashedOn("Add", "plus", true, true, 26, {});
    Chip plain("2024", std::nullopt, false, true, 26, {});
    EXPECT_EQ(off.outline(), Theme::border.color());
    EXPECT_EQ(dashedOn.outline(), std::nullopt);
    EXPECT_EQ(plain.outline(), Theme::border.color());
    EXPECT_EQ(off.height(), 30);
    EXPECT_EQ(off.buttonStyle().radius, 15);
    EXPECT_EQ(dashedOn.buttonStyle().fill.name(), "fillStrong");
    EXPECT_EQ(off.buttonStyle().fill.name(), "clear");

    // Without a symbol only the title, padded 11 points on both sides.
    ASSERT_EQ(plain.face().items.size(), 1u);
    EXPECT_EQ(plain.face().items[0].kind, FaceItem::Kind::text);
    const int titleWidth = static_cast<int>(std::ceil(QFontMetricsF(systemFont(12)).horizontalAdvance("2024")));
    EXPECT_EQ(plain.sizeHint().width(), titleWidth + 22);
    Chip longer("2024 and 2025", std::nullopt, false, false, 26, {});
    EXPECT_GT(longer.sizeHint().width(), plain.sizeHint().width());

    // Drawn: the off chip's border sits on its edge; the on chip has none there.
    const auto edge = [](Chip& c) { return c.grab().toImage().pixelColor(c.width() / 2, 0); };
    QColor offEdge = edge(off), onEdge = edge(dashedOn);
    EXPECT_GT(offEdge.alpha(), 0);
    EXPECT_EQ(onEdge.rgb(), Theme::fillStrong.color().rgb());
}

TEST(Chip, AClickRunsTheActionAndTheOwnerDecidesOn) {
    int clicks = 0;
    Chip chip("Filters", std::nullopt, false, false, 30, [&] { ++clicks; });
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() / 2, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(chip.isOn());
    chip.setOn(true);
    EXPECT_TRUE(chip.isOn());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&chip)->state().checked);
    EXPECT_EQ(chip.buttonStyle().fill.name(), "fillStrong");
}

TEST(Hairline, OnePointOfTheHairlineColour) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* line = new Hairline(true);
    row->addWidget(line);
    window.resize(100, 80);
    window.show();
    EXPECT_EQ(line->width(), 1);
    EXPECT_GT(line->height(), 40);
    EXPECT_EQ(line->grab().toImage().pixelColor(0, 10).rgb(), Theme::hairline.color().rgb());
    Hairline across;
    EXPECT_EQ(across.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

namespace {

// Two columns with a divider between them, the sidebar's or the details'.
struct Columns {
    QWidget window;
    ColumnDivider* divider;
    QWidget* left = new QWidget;
    std::vector<double> proposed;
    Columns(double width, double sign) {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(left, 1);
        divider = new ColumnDivider(width, sign, [this](double w) { proposed.push_back(w); });
        row->addWidget(divider);
        row->addWidget(new QWidget, 1);
        window.resize(400, 200);
        window.show();
    }
    QWidget* strip() { return divider->strip(); }
    void press(double x) { mouse(strip(), QEvent::MouseButtonPress, {4, 50}, {x, 50}, Qt::LeftButton); }
    void move(double x, double y = 50) { mouse(strip(), QEvent::MouseMove, {4, 50}, {x, y}, Qt::LeftButton); }
    void release(double x) { mouse(strip(), QEvent::MouseButtonRelease, {4, 50}, {x, 50}, Qt::NoButton); }
};

} // namespace

TEST(ColumnDivider, StripLiesOverBothNeighbours) {
    Columns c(200, 1);
    const QRect line = c.divider->geometry();
    const QRect strip = c.strip()->geometry();
    EXPECT_EQ(strip.width(), 8);
    EXPECT_EQ(strip.height(), line.height());
    EXPECT_NEAR(strip.center().x(), line.center().x(), 1);
    // Where the strip overlaps the left column, the pointer lands on the strip.
    EXPECT_EQ(c.window.childAt(line.x() - 2, 100), c.strip());
    EXPECT_EQ(c.strip()->cursor().shape(), Qt::SplitHCursor);
    // A column added later does not cover it.
    auto* later = new QWidget(&c.window);
    later->setGeometry(line.x() - 40, 0, 80, 200);
    later->show();
    EXPECT_EQ(c.window.childAt(line.x() - 2, 100), c.strip());
}

TEST(ColumnDivider, DragsProposeWidthsFromTheStartOfTheDrag) {
    Columns details(300, -1);
    // Pointer events arrive in whole points here: a press that moves
    // nowhere proposes nothing.
    details.press(100);
    details.move(100);
    details.release(100);
    EXPECT_TRUE(details.proposed.empty());
    details.press(100);
    details.move(130);
    ASSERT_EQ(details.proposed.size(), 1u);
    EXPECT_DOUBLE_EQ(details.proposed.back(), 270); // 30 to the right narrows the details
    // The column follows (its width changes) but proposals stay from the start.
    details.divider->setColumnWidth(270);
    details.move(140);
    EXPECT_DOUBLE_EQ(details.proposed.back(), 260);
    details.move(100);
    EXPECT_DOUBLE_EQ(details.proposed.back(), 300); // once dragging, small travel counts
    details.release(100);
    EXPECT_EQ(details.divider->start(), std::nullopt);

    // The next drag starts from the column's width then.
    details.divider->setColumnWidth(250);
    details.press(100);
    details.move(90);
    EXPECT_DOUBLE_EQ(details.proposed.back(), 260);
    details.release(90);

    Columns sidebar(200, 1);
    sidebar.press(10);
    sidebar.move(40);
    EXPECT_DOUBLE_EQ(sidebar.proposed.back(), 230);
    // Out of bounds is for `set` to clamp: the divider proposes it as is.
    sidebar.move(-500);
    EXPECT_DOUBLE_EQ(sidebar.proposed.back(), -310);
}
