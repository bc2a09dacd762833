/*
 * Puts a shadow on three child widgets, one by a direct call and two through the panel and pill
 * helpers, then reads each widget's effect back and compares its blur, offset and colour.
 */
#include "Vitrine/Widgets/Shadow.h"

#include "Vitrine/Shell/Banners.h"
#include "Vitrine/Widgets/DropPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvane;

// Every overlay's shadow, from the radius it is described with: Qt blurs over twice that.
TEST(Shadow, EveryOverlayBlursOverTwiceItsRadius) {
    QWidget host;
    QWidget plain(&host);
    castShadow(&plain, 0.3, 30, 12);
    QWidget pill(&host);
    PillStyle::apply(&pill);
    // Alpha is the opacity on the 0 to 255 scale: 0.3 gives 76.5, expected as 77, and radius 30
    // gives blur 60.
    const struct {
        const char* overlay;
        QWidget* widget;
        double blur, down;
        int alpha;
    } cases[] = {
        {"dialog and palette panel", &plain, 60, 12, 77},
        {"drop-down panel", dropPanel(new QWidget, &host), 44, 10, 71},
        {"status pill", &pill, 24, 4, 56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlay);
        const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(c.widget->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->blurRadius(), c.blur);
        EXPECT_EQ(shadow->offset(), QPointF(0, c.down));
        EXPECT_EQ(shadow->color(), QColor(0, 0, 0, c.alpha));
    }
}
