// Real windows under Xvfb: Space over the grid's selection opens the one
// preview window and Space in it closes it; a generated H.264 clip plays in
// the focus viewer.
#include "Platform/Settings.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Viewers/FocusView.h"
#include "Vitrine/Viewers/PreviewWindow.h"
#include "Vitrine/Viewers/GridPreview.h"
#include "Vitrine/Viewers/VideoBox.h"
#include "tests/Vitrine/Grid/GridFixture.h"
#include "tests/Vitrine/Viewers/ListFocusHost.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Eventually.h"
#include "tests/support/Run.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

namespace quorvane::testing {
namespace {

using testing_support::eventually;

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the event loop until `done` holds.
bool until(const std::function<bool()>& done) {
    // qWait handles events for 10 ms before each check, so timers, painting and playback go on
    // between tries. The result is false when time runs out.
    return eventually([&] {
        QTest::qWait(10);
        return done();
    });
}

TEST(ViewersOnX11, SpaceOpensThePreviewWindowOnAPictureAndSpaceClosesIt) {
    if (!onX11()) GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    testing_support::TempDir tmp;
    const std::string picture = tmp / "summit.png";
    QImage drawn(400, 300, QImage::Format_RGB32);
    drawn.fill(QColor(30, 140, 90));
    ASSERT_TRUE(drawn.save(QString::fromStdString(picture)));

    // The objects from here on hold references to earlier ones, so their order is also what makes
    // them go away in a valid order at the end.
    QtMainQueue main;
    ThumbStack stack(tmp.path(), main);
    vitrine::ThumbnailService& thumbs = stack.thumbs;
    GridController grid(thumbs, GridController::Setup{.main = main});
    vitrine::Item it;
    it.path = picture;
    it.kind = vitrine::Kind::image;
    // The picture is the one entry with a file made by this test. The other two give the grid
    // neighbours to tell the selection from.
    grid.setItems({it, item(1), item(2)}, {}, {});
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(grid.view());
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    platform::Settings defaults(tmp / "defaults.json");
    const platform::CheckedFolder renders(tmp / "renders");
    PreviewWindow preview;
    // Connects the grid to the preview window. The test never calls it: its effect shows when
    // Space opens the window and it turns up as the window's source.
    GridPreview look(grid, preview, GridPreview::Setup{.main = main, .defaults = defaults, .renders = &renders});
    // Selection comes before the key, since Space previews what is selected.
    grid.select(picture, false);
    grid.view()->setFocus();
    QTest::keyClick(grid.view(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(until([&] { return preview.settled(); }));
    EXPECT_EQ(preview.content(), PreviewContent::picture);
    // The full 400 by 300 shows that the file itself was read, not a scaled-down thumbnail.
    EXPECT_EQ(preview.picture().size(), QSize(400, 300));
    EXPECT_EQ(preview.source(), &look);

    // This time the key goes to the preview window, which has the focus role once it is open.
    // Closing must also clear the source.
    QTest::keyClick(&preview, Qt::Key_Space);
    EXPECT_TRUE(until([&] { return !preview.isVisible(); }));
    EXPECT_FALSE(preview.source());
}

TEST(ViewersOnX11, AGeneratedH264ClipPlaysInTheFocusViewer) {
    if (!onX11()) GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    if (!testing_support::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command makes the clip";
    testing_support::TempDir tmp;
    const std::string clip = tmp / "clip.mp4";
    // Makes a moving test pattern of 320 by 240 at 25 frames a second for 4 seconds, or 100
    // frames, which leaves room for both position checks before the clip ends.
    ASSERT_TRUE(testing_support::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "testsrc2=s=320x240:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                             clip}));
    QtMainQueue main;
    ThumbStack stack(tmp.path(), main);
    vitrine::ThumbnailService& thumbs = stack.thumbs;
    platform::Settings defaults(tmp / "defaults.json");
    // Only the player factory is supplied. The empty hooks leave the model with nothing but local
    // playback to work with.
    FocusModel focus(thumbs, FocusModel::Setup{.main = main,
                                               .defaults = defaults,
                                               .makePlayer = qtPlayers(),
                                               .fullDir = tmp / "full",
                                               .full = {},
                                               .route = {},
                                               .probe = {},
                                               .freeUp = {}});
    vitrine::Item video;
    video.path = clip;
    video.kind = vitrine::Kind::video;
    ListFocusHost host(focus, thumbs, {video});
    FocusView view(host);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Entered only after the view is exposed, so the video has a visible surface to draw on.
    host.enter(0);

    ASSERT_TRUE(until([&] { return focus.player() != nullptr; }));
    // The aspect must be known as soon as a player exists, before a frame has been seen: 320 / 240
    // is about 1.333.
    EXPECT_NEAR(focus.videoAspect(), 320.0 / 240.0, 1e-9);
    // A frame on the stage proves that pictures arrive, and the position proves that time runs.
    // Either could hold without the other.
    ASSERT_TRUE(until([&] { return view.stage().video().hasFrame() && focus.player()->position() > 0.3; }));
    const double before = focus.player()->position();
    ASSERT_TRUE(until([&] { return focus.player()->position() > before + 0.3; })) << "the position advances";

    // Space reaches the model through the viewer, not the player's own keys.
    QTest::keyClick(&view.keys(), Qt::Key_Space);
    // Read without waiting: the model must stop the player while it handles the key.
    EXPECT_FALSE(focus.player()->running());
}

} // namespace
} // namespace quorvane::testing
