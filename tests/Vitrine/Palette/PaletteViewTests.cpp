// The palette on screen over a fake model: the groups and their headings,
// the field and the keys it hands on, clicks, the list's height, and the
// key filter that must go with the view.
#include "Vitrine/Palette/PaletteView.h"

#include "Vitrine/Model/KeyCodes.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Controls.h"
#include "tests/Vitrine/Model/PaletteFakes.h"
#include "tests/support/Eventually.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

class PaletteViewTest : public ::testing::Test {
protected:
    PaletteViewTest() {
        for (int i = 0; i < 6; ++i) source.items.push_back(file("/work/logo-" + std::to_string(i) + ".png", 100 + i));
        source.tags = {{"logo", 1234}};
        source.collectionList = {{7, "Logo picks", {}}};
        host.resize(900, 700);
        view = new PaletteView(palette, hooks(), &host);
        host.show();
        palette.setApp(&source);
    }
    PaletteView::Hooks hooks() {
        return {.key = [this](const KeyPress& key) {
                    keysSeen.push_back(key);
                    return key.code == keys::down;
                },
                .act = [this](const PaletteHit& hit) { acted.push_back(hit.id()); },
                .close = [this] { ++closes; },
                .thumbnail = {},
                .shortPath = [](const std::string& path) { return "~" + path; }};
    }
    // Opens and waits for the build and the view's refresh.
    void open() {
        palette.open();
        view->show();
        ASSERT_TRUE(settle([&] { return palette.built(); }));
    }
    bool settle(const std::function<bool()>& done) {
        return testing_support::eventually([&] {
            queue.advance(PaletteModel::typingWait);
            QApplication::processEvents();
            return done();
        });
    }
    void type(const QString& text) {
        QTest::keyClicks(view->field(), text);
        pool.waitIdle();
        settle([&] { return view->rows().size() == palette.all().size(); });
    }

    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    platform::WorkerPool pool{"palette-view-test", 2};
    FakeSource source;
    PaletteModel palette{queue, pool};
    QWidget host;
    PaletteView* view = nullptr;
    std::vector<KeyPress> keysSeen;
    std::vector<std::string> acted;
    int closes = 0;
};

TEST_F(PaletteViewTest, HeadingsFollowTheTextAsTypedAndEmptyGroupsLeaveNoHeading) {
    open();
    EXPECT_EQ(view->headings(), (QStringList{"Recent files", "Folders", "Collections", "Actions"}));
    EXPECT_EQ(view->rows().size(), palette.all().size());
    type("  ");
    // Trimmed, the text is still empty: the same rows under "Files".
    EXPECT_EQ(view->headings(), (QStringList{"Files", "Folders", "Collections", "Actions"}));
    type("logo");
    ASSERT_TRUE(settle([&] { return view->headings().contains("Tags"); }));
    EXPECT_EQ(palette.query(), "  logo");
    EXPECT_EQ(view->headings(), (QStringList{"Files", "Collections", "Tags", "Actions"}));
    // A file row's tooltip shows the short path; the tag's count is grouped.
    EXPECT_TRUE(view->rows()[0]->toolTip().contains("~/work/logo-"));
    const PaletteModel::Hits all = palette.all();
    const auto tag = std::ranges::find(all, std::string("t:logo"), &PaletteHit::id);
    const QString detail = view->rows()[static_cast<std::size_t>(tag - all.begin())]->face().items.back().text;
    EXPECT_EQ(detail, QString("%1 files").arg(QLocale().toString(1234)));
}

TEST_F(PaletteViewTest, TheFieldKeepsTypedKeysAndTheHooksTakeTheRest) {
    open();
    EXPECT_TRUE(view->filtering());
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClicks(view->field(), "ab");
    EXPECT_EQ(view->field()->text(), "ab");
    ASSERT_GE(keysSeen.size(), 3u);
    EXPECT_EQ(keysSeen[0].code, keys::down);
    QTest::keyClick(view->field(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(keysSeen.back().commandAlone());
    EXPECT_TRUE(keysSeen.back().shift);

    // Hidden or gone, the view takes no keys.
    view->hide();
    EXPECT_FALSE(view->filtering());
    QLineEdit other(&host);
    other.show();
    const std::size_t seen = keysSeen.size();
    QTest::keyClick(&other, Qt::Key_Down);
    view->show();
    delete view;
    view = nullptr;
    QTest::keyClick(&other, Qt::Key_Down);
    EXPECT_EQ(keysSeen.size(), seen);
}

TEST_F(PaletteViewTest, ARowClickHighlightsAndActsAndTheBackdropCloses) {
    open();
    ASSERT_GE(view->rows().size(), 3u);
    HoverButton* third = view->rows()[2];
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_EQ(palette.selected(), 2);
    EXPECT_EQ(acted, (std::vector<std::string>{palette.all()[2].id()}));

    QTest::mouseClick(view->panel(), Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(closes, 0);
    QTest::mouseClick(view, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(closes, 1);
}

TEST_F(PaletteViewTest, TheListShrinksToItsRowsAndFitsTheWindow) {
    open();
    QScrollArea* list = view->list();
    const int rowsHeight = list->widget()->sizeHint().height();
    EXPECT_EQ(list->height(), rowsHeight);
    EXPECT_EQ(view->panel()->width(), 640);

    host.resize(500, 330);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 160); // 330 - 170
    EXPECT_EQ(view->panel()->width(), 460);
    host.resize(500, 200);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 120);

    // The highlight moved past the visible rows is scrolled into view.
    palette.setSelected(static_cast<int>(palette.all().size()) - 1);
    QApplication::processEvents();
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace quorvane::testing
