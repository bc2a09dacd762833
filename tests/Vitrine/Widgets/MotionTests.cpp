/*
 * Checks fades and a property animation on bare widgets under both settings of the reduced-motion
 * preference. With it on, a change must be complete when the call returns; with it off, a fade
 * runs through an opacity effect that is gone once it ends. The guard object at the top of each
 * test puts the preference back on leaving.
 */
#include "Vitrine/Widgets/Motion.h"

#include "tests/Vitrine/support/ReducedMotion.h"
#include "tests/support/Eventually.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvane;

using quorvane::testing::ReducedMotion;

TEST(Motion, WithReducedMotionEveryChangeLandsAtOnce) {
    ReducedMotion reduced(true);
    QWidget widget;
    widget.resize(40, 40);
    fadeIn(&widget, 200);
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(widget.graphicsEffect(), nullptr);
    bool done = false;
    fadeOut(&widget, 200, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(widget.isVisible());
    animate(&widget, "minimumWidth", 120, 300);
    EXPECT_EQ(widget.minimumWidth(), 120);
}

TEST(Motion, AFadeRunsThroughAndALaterRunReplacesAnEarlierOne) {
    ReducedMotion reduced(false);
    QWidget widget;
    widget.resize(40, 40);
    fadeIn(&widget, 60);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Read before any event is processed, so the fade has only begun.
    EXPECT_LT(effect->opacity(), 1.0);
    // Fading out before the fade in ends: the widget ends hidden, and only once.
    int hidden = 0;
    fadeOut(&widget, 60, [&] { ++hidden; });
    ASSERT_TRUE(testing_support::eventually([&] {
        QApplication::processEvents();
        return hidden == 1;
    }));
    EXPECT_FALSE(widget.isVisible());
    EXPECT_EQ(widget.graphicsEffect(), nullptr);

    fadeIn(&widget, 60);
    ASSERT_TRUE(testing_support::eventually([&] {
        QApplication::processEvents();
        return widget.graphicsEffect() == nullptr;
    }));
    EXPECT_TRUE(widget.isVisible());
    // Still one: the later fade in must not run the fade out's callback again.
    EXPECT_EQ(hidden, 1);
}
