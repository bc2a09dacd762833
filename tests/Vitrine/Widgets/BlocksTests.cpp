/*
 * Checks a wrapping row layout, a note field that saves itself and a remove badge that appears
 * under the pointer. The layout is tested twice, as plain arithmetic on sizes and inside a live
 * widget. The note tests share a window that collects each saved text in order, so they can tell
 * how often a save ran and what it held. That window must be active first, because saving hangs on
 * focus changes.
 */
#include "Vitrine/Widgets/Blocks.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

TEST(FlowLayout, MeasuresAndPlacesRowsFromTheLeadingEdge) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        std::optional<double> width;
        double spacing;
        QSizeF size;
        std::vector<QPointF> at; // in a box at (5, 7) as wide as the size found
    };
    // With no width, 100 + 6 + 100 = 206 fits in 260 but a third child would need 312, so it
    // starts a row at y = 7 + 20 + 6 = 33. A row is as tall as its tallest child: in the 310 case
    // the third child lands at 7 + 30 + 6 = 43. The 300-wide child still reports a width of 200,
    // the limit it was given.
    const Case cases[] = {
        {"no children", {}, 200, 6, {0, 0}, {}},
        {"no width proposed wraps at 260", {{100, 20}, {100, 20}, {100, 20}}, std::nullopt, 6, {206, 46},
         {{5, 7}, {111, 7}, {5, 33}}},
        {"a width that is not finite counts as none", {{100, 20}, {100, 20}, {100, 20}},
         std::numeric_limits<double>::infinity(), 6, {206, 46}, {{5, 7}, {111, 7}, {5, 33}}},
        // 100 + 6 + 100 = 206; 212 + 100 = 312 passes 310.
        {"two fit, the third wraps", {{100, 20}, {100, 30}, {100, 10}}, 310, 6, {206, 46},
         {{5, 7}, {111, 7}, {5, 43}}},
        {"a child wider than the width sits alone", {{300, 20}, {50, 20}}, 200, 6, {200, 46}, {{5, 7}, {5, 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF size = FlowLayout::measure(c.sizes, c.width, c.spacing);
        EXPECT_EQ(size, c.size);
        // Placing happens in the measured size, not the proposed width, so a box of exactly 206
        // must still hold two children of 100 and the gap.
        EXPECT_EQ(FlowLayout::place(c.sizes, QRectF(QPointF(5, 7), size), c.spacing), c.at);
    }
}

TEST(FlowLayout, GrowsDownwardInTheWidthItIsGiven) {
    QWidget box;
    auto* flow = new FlowLayout(6, &box);
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget;
        child->setFixedSize(100, 20);
        flow->addWidget(child);
    }
    // Three children need 312 in one row. At 310 they take two rows, 20 + 6 + 20 = 46, and at 400
    // a single row of 20.
    EXPECT_EQ(flow->heightForWidth(310), 46);
    EXPECT_EQ(flow->heightForWidth(400), 20);
    box.resize(310, 46);
    box.show();
    // Forces the layout to run now, so the position can be read without waiting for events.
    flow->activate();
    EXPECT_EQ(flow->itemAt(2)->widget()->pos(), QPoint(0, 26));
}

// A field and something else to take the focus.
struct NoteWindow {
    std::vector<QString> saved; // first: the field saves as the window goes
    QWidget window;
    QLineEdit* elsewhere = new QLineEdit;
    NoteField* field;

    explicit NoteWindow(const QString& initial) {
        auto* l = new QVBoxLayout(&window);
        // The 0 is the failure count that setInitial later compares with. Adding the field to the
        // layout gives it to the window, which deletes it.
        field = new NoteField(initial, 0, [this](const QString& text) { saved.push_back(text); });
        l->addWidget(field);
        l->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        // Without an active window the fields would not gain or lose the focus, and no save would
        // follow from it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(NoteField, ReturnSavesTwiceAndLetsGoOfTheFocus) {
    NoteWindow w({});
    w.field->setFocus();
    QTest::keyClicks(w.field, "call the printer");
    QTest::keyClick(w.field, Qt::Key_Return);
    // One save comes from Return and the other from the focus leaving the field.
    EXPECT_EQ(w.saved, (std::vector<QString>{"call the printer", "call the printer"}));
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_EQ(w.field->text(), "call the printer") << "Return ends the note, it adds no line";
}

TEST(NoteField, LeavingSavesOnceEvenUnchangedAndGoingAwaySavesAnEdit) {
    NoteWindow w("kept");
    w.field->setFocus();
    w.elsewhere->setFocus();
    EXPECT_EQ(w.saved, std::vector<QString>{"kept"});

    w.saved.clear();
    w.field->setFocus();
    // Typing goes in at the cursor, so it is moved behind "kept" first.
    w.field->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.field, " and more");
    delete w.field; // another file is shown before the field lost the focus
    // The number of saves is left open here. What counts is that the last one holds the whole
    // edited text.
    EXPECT_FALSE(w.saved.empty());
    EXPECT_EQ(w.saved.back(), "kept and more");
}

TEST(NoteField, AFailedSaveBringsTheStoredNoteBack) {
    NoteWindow w("stored");
    w.field->setPlainText("rejected");
    w.field->setInitial("stored", 0);
    EXPECT_EQ(w.field->text(), "rejected") << "the same failure count changes nothing";
    // The raised count signals a failed save, and only then does the stored text replace what was
    // typed.
    w.field->setInitial("stored", 1);
    EXPECT_EQ(w.field->text(), "stored");
}

TEST(RemoveBadge, InvisibleUntilThePointerIsOnItsSquare) {
    QWidget window;
    window.resize(120, 60);
    int removed = 0;
    auto* badge = new RemoveBadge([&] { ++removed; }, &window);
    badge->pin(QRect(20, 20, 60, 26));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pinned rectangle ends at x = 20 + 60 = 80, so the badge spans 68 to 86 across and 14 to
    // 32 down.
    EXPECT_EQ(badge->geometry(), QRect(80 - 18 + 6, 14, 18, 18)) << "over the top-trailing corner, 6 right and up";
    EXPECT_EQ(badge->toolTip(), "Remove tag");
    // A grab may include the window's background, so a pixel in that colour counts as empty just
    // like one with no alpha.
    const auto transparent = [&] {
        const QImage picture = badge->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) != 0 && picture.pixel(x, y) != window.palette().window().color().rgb())
                    return false;
        return true;
    };
    EXPECT_TRUE(transparent());
    // The event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(9, 9), QPointF(9, 9), badge->mapToGlobal(QPointF(9, 9)));
    QApplication::sendEvent(badge, &enter);
    EXPECT_TRUE(badge->over());
    EXPECT_FALSE(transparent());
    QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(1, 1)); // a corner of the square, outside the symbol
    EXPECT_EQ(removed, 1);
}

} // namespace
} // namespace quorvane::testing
