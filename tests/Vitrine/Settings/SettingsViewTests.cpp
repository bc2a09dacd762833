#include "Vitrine/Settings/SettingsView.h"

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
    EXPECT_EQ(panels, 1);
    EXPECT_FALSE(view.leftOut().reason());
    EXPECT_TRUE(view.leftOut().selection().empty());
    EXPECT_EQ(view.leftOut().sortOrder().column, LeftOutTable::filesColumn);
    EXPECT_EQ(view.leftOut().sortOrder().order, Qt::DescendingOrder);
}

} // namespace
} // namespace quorvane::testing
