/*
 * Checks the settings window as a whole: its tabs and opening state, its icons in both
 * appearances, and how it is opened. The first two tests build a SettingsView directly with
 * options, while the last goes through open(), which hands out one shared window.
 */
#include "Vitrine/Settings/SettingsView.h"

#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Settings/LeftOutTable.h"
#include "tests/Vitrine/Settings/SettingsFixture.h"

namespace quorvane::testing {
namespace {

TEST_F(SettingsTest, TheWindowHasFiveTabsAndTheLeftOutTabStartsUnfiltered) {
    AppModel& m = makeOnScreen();
    int panels = 0;
    SettingsView view(m, {.defaults = defaults(), .reveal = {}, .makePanelSettings = [&] {
                              ++panels;
                              return new QWidget;
                          }});
    EXPECT_EQ(view.size(), QSize(760, 560));
    QStringList labels;
    for (int i = 0; i < view.count(); ++i) labels.push_back(view.tabText(i));
    EXPECT_EQ(labels, (QStringList{"Sources", "Library", "Left Out", "Personal", "Mini Panel"}));
    EXPECT_EQ(view.currentIndex(), 0);
    // The panel page comes from the caller's factory, which must be asked once while the view is
    // built.
    EXPECT_EQ(panels, 1);
    EXPECT_FALSE(view.leftOut().reason());
    EXPECT_TRUE(view.leftOut().selection().empty());
    EXPECT_EQ(view.leftOut().sortOrder().column, LeftOutTable::filesColumn);
    EXPECT_EQ(view.leftOut().sortOrder().order, Qt::DescendingOrder);
}

TEST_F(SettingsTest, TheTabSymbolsFollowTheAppearanceOnScreen) {
    AppModel& m = makeOnScreen();
    apply(Appearance::light);
    SettingsView view(m, {.defaults = defaults(), .reveal = {}});
    // The grey of the symbol's most covered pixel.
    const auto ink = [&](int tab) {
        const QImage drawn = view.tabIcon(tab).pixmap(28).toImage();
        // Starting at alpha 0 with a strict comparison skips transparent pixels; a blank icon
        // would keep -1 and fail the dark check below.
        int grey = -1, alpha = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (const QRgb p = drawn.pixel(x, y); qAlpha(p) > alpha) {
                    alpha = qAlpha(p);
                    // Premultiplied channels shrink with coverage, so half-covered white would
                    // read as about 128; dividing the alpha back out gives the ink's own grey.
                    grey = qGray(qUnpremultiply(p));
                }
        return grey;
    };
    // Dark ink is expected on the light bar, and light ink after the switch; the gap between 100
    // and 160 leaves room for different shades.
    for (int tab = 0; tab < view.count(); ++tab) EXPECT_LT(ink(tab), 100) << tab;
    apply(Appearance::dark);
    // Lets posted palette events reach the existing view, which must redraw its icons without
    // being built again.
    QCoreApplication::processEvents();
    for (int tab = 0; tab < view.count(); ++tab) EXPECT_GT(ink(tab), 160) << "invisible on the dark bar: " << tab;
    apply(Appearance::light);
}

TEST_F(SettingsTest, TheOneWindowOpensCentredOverTheWindowThatAsks) {
    AppModel& m = makeOnScreen();
    QWidget main;
    main.setGeometry(100, 80, 1400, 900);
    main.show();
    SettingsView& first = SettingsView::open(m, {.defaults = defaults(), .reveal = {}}, &main);
    EXPECT_EQ(first.parentWidget(), &main) << "transient for the window it was opened from";
    EXPECT_TRUE(first.isWindow());
    // With a 760 by 560 window over this one, the top left corner lands near (420, 250). The few
    // pixels of slack allow for rounding.
    EXPECT_LE((first.geometry().center() - main.geometry().center()).manhattanLength(), 4);
    // Comparing addresses shows that a second request returns the open window instead of making
    // another.
    EXPECT_EQ(&SettingsView::open(m, {.defaults = defaults(), .reveal = {}}, &main), &first);
    first.close();
}

} // namespace
} // namespace quorvane::testing
