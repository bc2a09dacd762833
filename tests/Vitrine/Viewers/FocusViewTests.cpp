#include "Vitrine/Viewers/FocusView.h"
#include "Vitrine/Platform/PlainText.h"

#include "Platform/Settings.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Viewers/VideoBox.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "Vitrine/Viewers/InspectorCommon.h"
#include "tests/Vitrine/Viewers/ListFocusHost.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <system_error>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

using testing_support::eventually;

TEST(FocusLayout, DetailsFilmstripAndName) {
    struct Details {
        double width;
        bool shown;
        double want;
    };
    // 700 is the narrowest window with a details column: 699 gives 0 and 700 gives 240. At 2000
    // there is room for the full 304 asked for, unless the details are switched off.
    for (const Details& d : {Details{699, true, 0}, Details{700, true, 240}, Details{2000, true, 304},
                             Details{2000, false, 0}})
        EXPECT_EQ(focus::detailsWidth(d.width, d.shown, 304), d.want) << d.width;

    struct Strip {
        double width;
        int tiles;
    };
    // The count stays at 1 or more and stops at 9, however wide the window. Each count here is
    // odd, which leaves as many tiles before the shown file as after it.
    for (const Strip& s : {Strip{179, 1}, Strip{240, 3}, Strip{540, 7}, Strip{600, 9}, Strip{4000, 9}})
        EXPECT_EQ(focus::filmstripCount(s.width), s.tiles) << s.width;

    struct Range {
        std::int64_t index;
        int tiles;
        std::size_t length;
        focus::StripRange want;
    };
    // Ranges leave out their end. File 10 with 9 tiles has four on each side, 6 up to 15; file 19
    // of 20 has none after it, so the range slides back to 11 up to 20. Fewer files than tiles
    // gives them all, and no files an empty range.
    for (const Range& r : {Range{0, 9, 20, {0, 9}}, Range{19, 9, 20, {11, 20}}, Range{10, 9, 20, {6, 15}},
                           Range{2, 9, 4, {0, 4}}, Range{0, 9, 0, {0, 0}}})
        EXPECT_EQ(focus::filmstripRange(r.index, r.tiles, r.length), r.want) << r.index << " of " << r.length;

    EXPECT_FALSE(focus::barShowsName(899));
    EXPECT_TRUE(focus::barShowsName(900));
    // Both are the width divided by 7.5: 900 gives 120 and 600 gives 80.
    EXPECT_EQ(focus::barNameWidth(900), 120);
    EXPECT_EQ(focus::barNameWidth(600), 80);

    // The second argument is width over height. A ratio of 2 fills the width, 400 by 200; a ratio
    // of 0.5 fills the height, 150 by 300.
    EXPECT_EQ(focus::fitted({400, 300}, 2), QSizeF(400, 200));
    EXPECT_EQ(focus::fitted({400, 300}, 0.5), QSizeF(150, 300));
    // A view too small for its surroundings still gets 1 by 1, never a zero or negative size.
    EXPECT_EQ(focus::pictureSpace({100, 50}), QSizeF(1, 1));
}

TEST(FocusLayout, TheCardAndTheCaption) {
    EXPECT_EQ(focus::statusCard(std::nullopt), focus::Card::loading);
    // The card is chosen from the failure's text alone, so being offline is told from other
    // failures by this exact constant.
    EXPECT_EQ(focus::statusCard(std::string(vitrine::FullFetch::offlineMessage)), focus::Card::offline);
    EXPECT_EQ(focus::statusCard(std::string("The server went away")), focus::Card::failed);

    // The first flag gives the line about the format, the second the one about a missing larger
    // preview, and the third says that the file is a video, which silences the second.
    EXPECT_EQ(focus::caption(true, false, true), "The system can't play this video format here · Return opens it");
    EXPECT_EQ(focus::caption(false, true, false), "Downloaded, but there's no larger preview for this kind of file");
    EXPECT_FALSE(focus::caption(false, true, true)) << "a downloaded video without a larger preview says nothing";
    EXPECT_FALSE(focus::caption(false, false, false));
}

// Keeps only whether it was told to play, so a test can see what the model asked of it. Its
// position never moves, so playback doesn't end by itself.
class FakePlayer final : public VideoPlayer {
public:
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool running() const override { return playing; }
    std::optional<double> duration() const override { return 5; }
    double position() const override { return 0; }
    void seek(double) override {}
    bool playing = false;
};

class FocusViewTest : public ::testing::Test {
protected:
    FocusViewTest() {
        cloud.failure = std::errc::connection_reset;
        focus = std::make_unique<FocusModel>(stack.thumbs, FocusModel::Setup{
            .main = main,
            .defaults = defaults,
            .makePlayer = [this](const std::string&, const vitrine::ContentReads::Stamp&) -> std::unique_ptr<VideoPlayer> {
                auto made = std::make_unique<FakePlayer>();
                // The model owns the player; this pointer is for looking at it and is good only
                // while the model keeps that player.
                player = made.get();
                return made;
            },
            .cloud = &cloud,
            .fullDir = tmp / "full",
            .sweepEvery = std::chrono::milliseconds(0),
            .full = [](const vitrine::Item&) { return std::nullopt; },
            .route = {},
            .probe = [](const std::string&) { return vitrine::ContentReads::Video{{5, 640, 360, 0}, {}}; },
            .freeUp = [](const vitrine::Item&) {}});
        focus->fetch().settle = 0;
        for (int i = 0; i < 5; ++i) {
            vitrine::Item it;
            // Tests count on this order: index 4 is both the last file and the only one that gets
            // a player.
            it.path = tmp.file("f" + std::to_string(i) + (i == 4 ? ".mp4" : ".png"), 16);
            it.kind = i == 4 ? vitrine::Kind::video : vitrine::Kind::image;
            files.push_back(it);
        }
        host = std::make_unique<ListFocusHost>(*focus, stack.pictures, files);
        view = std::make_unique<FocusView>(*host);
        view->resize(1280, 800);
        view->show();
        QApplication::processEvents();
    }
    ~FocusViewTest() override {
        // The view draws from the model through the host, so it has to go before the model does.
        view.reset();
        focus.reset();
    }
    // The model's results and the view's coalesced redraw.
    void settle() {
        // A result can ask for a redraw, and a redraw for more work, so one round is not enough.
        // The number of rounds is fixed; a longer chain would need more.
        for (int i = 0; i < 3; ++i) {
            focus->waitIdle();
            main.runReady();
            QApplication::processEvents();
        }
    }

    // The order of these members matters: the queue is built over the clock, and the stack over
    // the folder and the queue. They are destroyed in reverse, after what uses them.
    testing_support::TempDir tmp;
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    ThumbStack stack{tmp.path(), main};
    platform::Settings defaults{tmp / "defaults.json"};
    ScriptedCloud cloud;
    FakePlayer* player = nullptr;
    Items files;
    std::unique_ptr<FocusModel> focus;
    std::unique_ptr<ListFocusHost> host;
    std::unique_ptr<FocusView> view;
};

TEST_F(FocusViewTest, ANameWithALineBreakShowsOnOneLineInTheBar) {
    vitrine::Item odd;
    odd.path = tmp.file("two\nlines.png", 16);
    odd.kind = vitrine::Kind::image;
    files = {odd};
    // The view refers to the host it was built on, so it goes before that host is replaced.
    view.reset();
    host = std::make_unique<ListFocusHost>(*focus, stack.pictures, files);
    view = std::make_unique<FocusView>(*host);
    view->resize(1280, 800);
    view->show();
    host->enter(0);
    settle();
    EXPECT_FALSE(view->bar().name().text().contains('\n'));
    EXPECT_EQ(view->bar().name().text(), oneLine(QStringLiteral("two\nlines.png")));
}

TEST_F(FocusViewTest, ArrowsStripAndBarFollowTheShownFile) {
    host->enter(0);
    settle();
    const FocusStage& stage = view->stage();
    EXPECT_FALSE(stage.previous().isEnabled());
    EXPECT_TRUE(stage.next().isEnabled());
    EXPECT_EQ(view->bar().position().text(), "1 of 5");
    // Kept to compare with the width at "2 of 5": the label must not change size as the digits do,
    // or its neighbours would shift with each step.
    const int positionWidth = view->bar().position().width();
    EXPECT_EQ(stage.strip().tiles().size(), 5u) << "four neighbours and the file fit the strip";
    EXPECT_TRUE(view->bar().showsName());
    EXPECT_EQ(view->bar().name().text(), "f0.png");

    // The stage is handed out as const, while a simulated click needs a widget it can change.
    QTest::mouseClick(const_cast<HoverButton*>(&stage.next()), Qt::LeftButton);
    settle();
    EXPECT_EQ(focus->index(), 1);
    EXPECT_TRUE(stage.previous().isEnabled());
    EXPECT_EQ(view->bar().position().text(), "2 of 5");
    EXPECT_EQ(view->bar().position().width(), positionWidth) << "the position's digits change width";

    // 880 lies between two limits: under the 900 the name needs, but over the 700 the details
    // need. So the name goes, yet the details can still take their full 304 and leave the stage
    // 576.
    view->resize(880, 800);
    settle();
    EXPECT_FALSE(view->bar().name().isVisible()) << "below 900 the name goes";
    EXPECT_TRUE(view->bar().position().isVisible());
    EXPECT_FALSE(view->details().isVisible()) << "the details are off";
    host->setShowInspector(true);
    view->refresh();
    settle();
    EXPECT_EQ(view->details().width(), 304);
    EXPECT_EQ(view->stage().width(), 880 - 304);
}

TEST_F(FocusViewTest, EveryKeyGoesToTheHostAndNeverToThePlayer) {
    host->enter(4);
    settle();
    ASSERT_TRUE(focus->player());
    ASSERT_TRUE(player->playing);
    EXPECT_TRUE(view->stage().video().isVisible());
    EXPECT_FALSE(view->stage().next().isEnabled()) << "the last file";

    // Space on the video box: the host toggles playback through the model.
    QTest::keyClick(&view->stage().video(), Qt::Key_Space);
    EXPECT_EQ(host->pressed.back(), keys::space);
    // The video was playing since it was shown, so one toggle stops it; a key handled twice would
    // have left it playing.
    EXPECT_FALSE(player->playing);

    // The catcher holds the focus and hands on every key, Tab too.
    QTest::keyClick(&view->keys(), Qt::Key_Tab);
    QTest::keyClick(&view->keys(), Qt::Key_Left);
    EXPECT_EQ(host->pressed.back(), keys::left);
    settle();
    // Left moved from the video at 4 to 3, so the key was acted on by the host and not just
    // recorded.
    EXPECT_EQ(focus->index(), 3);
    QTest::keyClick(&view->keys(), Qt::Key_Escape);
    EXPECT_EQ(host->exits, 1);
}

TEST_F(FocusViewTest, TheStatusCardSaysWhyADownloadFailed) {
    // Makes entering this file start a download, which ends in the connection_reset that the
    // fixture gave the cloud.
    cloud.online(files[1].path);
    host->enter(1);
    // Runs the view's events but not the main queue: `settle` could already deliver the failure,
    // and the loading card would be missed.
    QApplication::processEvents();
    ASSERT_TRUE(view->stage().card().isVisible());
    EXPECT_EQ(view->stage().card().shows(), focus::Card::loading);
    EXPECT_TRUE(view->stage().standBy());

    // The download ends in its own time, and its result reaches the model only when the manual
    // queue is run, so each look runs the queue first.
    ASSERT_TRUE(eventually([&] {
        main.runReady();
        return focus->failure().has_value();
    }));
    settle();
    EXPECT_EQ(view->stage().card().shows(), focus::Card::failed);
    EXPECT_EQ(view->stage().card().title(), "Couldn't download from Google Drive");
    EXPECT_FALSE(view->stage().card().detail().isEmpty());

    // The same file is tried again with the network off, which must replace the failed card and
    // clear its second line.
    focus->fetch().network(false);
    focus->download();
    settle();
    EXPECT_EQ(view->stage().card().shows(), focus::Card::offline);
    EXPECT_EQ(view->stage().card().title(), "No internet connection");
    EXPECT_TRUE(view->stage().card().detail().isEmpty()) << "no second line";
}

// A failure whose words would run on for lines.
class WordyFailure final : public std::error_category {
public:
    const char* name() const noexcept override { return "wordy"; }
    // Gives the same words for any code, so the test can compare against message(1). The END at
    // the tail shows whether a shortened text kept its last words.
    std::string message(int) const override {
        std::string words = "The sync service refused the request";
        for (int i = 0; i < 12; ++i) words += " because the account's storage is being moved to another region";
        return words + " END";
    }
};

TEST_F(FocusViewTest, ALongFailureMessageKeepsToThreeLines) {
    // An error_code keeps only a pointer to its category, so the category must outlive every copy
    // the cloud and the model hold.
    static const WordyFailure wordy;
    cloud.failureCode = std::error_code(1, wordy);
    cloud.online(files[2].path);
    host->enter(2);
    ASSERT_TRUE(eventually([&] {
        main.runReady();
        return focus->failure().has_value();
    }));
    settle();
    const StatusCard& card = view->stage().card();
    ASSERT_EQ(card.shows(), focus::Card::failed);
    const ClampedLabel& message = card.message();
    EXPECT_TRUE(message.isVisible());
    EXPECT_EQ(message.fullText().toStdString(), wordy.message(1));
    // Measured in the label's own line spacing, so the limits hold for any font. The upper one
    // catches a label that grows with its text, the lower one a label squeezed to a single line.
    EXPECT_LE(message.height(), 3 * message.fontMetrics().lineSpacing());
    EXPECT_GE(message.height(), 2 * message.fontMetrics().lineSpacing()) << "the message lost its lines";
    EXPECT_TRUE(message.text().contains(QStringLiteral("\u2026"))) << "nothing says the message goes on";
    EXPECT_TRUE(message.text().endsWith("END")) << "the cut is in the middle";
    EXPECT_LE(card.height(), 300) << "the card grew with the message";
}

} // namespace
} // namespace quorvane::testing
