// The program's own process never opens a user's PDF, picture or video for
// its content: the details, the preview window, a cover and the focus viewer
// are each shown every file while the render helper is a program that does
// not exist, so whatever open the watch sees is this process's. With the
// helper there, the helper opens them.
#include "Vitrine/Collections/Covers.h"
#include "Vitrine/Model/FocusModel.h"
#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Viewers/PreviewWindow.h"
#include "Vitrine/Viewers/VideoBox.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "tests/Vitrine/Model/ModelFixture.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// A maker whose every renderer is in `processes`, without the desktop's
// thumbnailers (programs of their own whose opens the watch would also see).
vitrine::ThumbnailMaker makerOver(vitrine::RenderProcesses& processes) {
    vitrine::ThumbnailMaker::Services s;
    // Counts each file as present on the disk, so that none is passed over as being online and
    // every request reaches the renderer.
    s.isOnlineOnly = [](const std::string&) { return false; };
    // Holds `processes` by reference: it must outlive the maker returned here and whatever still
    // renders through it.
    s.render = [&processes](const vitrine::render::Request& r, std::chrono::milliseconds timeout,
                            std::stop_token stop) { return processes.render(r, timeout, std::move(stop)); };
    return vitrine::ThumbnailMaker(std::move(s));
}

// The smallest source the preview window can page through: a plain list that handles no keys and
// needs nothing done when the preview ends.
class PreviewList final : public PreviewSeat::Source {
public:
    int previewCount() override { return static_cast<int>(items.size()); }
    std::optional<PreviewItem> previewItem(int index) override {
        // An index outside the list gives no item, which also covers an empty list: with a count
        // of 0, even index 0 is refused.
        if (index < 0 || index >= previewCount()) return std::nullopt;
        return items[static_cast<std::size_t>(index)];
    }
    bool previewKey(const QKeyEvent&) override { return false; }
    void previewEnded() override {}
    std::vector<PreviewItem> items;
};

// A PDF, a picture, a video and a picture rendered for the preview window,
// in a folder of their own that is watched.
class OwnProcessReadsTest : public ModelTest {
protected:
    // All four files are written before a test starts its watch, so the opens made by writing them
    // are not counted.
    void SetUp() override {
        std::filesystem::create_directories(files.path("user"));
        testing_support::writeBytes(path("menu.pdf"), fixtures::onePagePdf(400, 300, 0, "0 0 1 rg 10 10 80 80 re f"));
        QImage drawn(64, 48, QImage::Format_RGB32);
        drawn.fill(QColor(30, 140, 90));
        ASSERT_TRUE(drawn.save(QString::fromStdString(path("photo.png"))));
        ASSERT_TRUE(drawn.save(QString::fromStdString(path("render.jpg"))));
        // Asks for ffmpeg before running it. If it is absent or fails, the clip becomes 4096 bytes
        // that are no video; the test needs a file named and shown as one, not one that plays.
        const bool clip = testing_support::haveFfmpeg() &&
                          testing_support::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                       "color=c=red:s=64x48:r=25:d=1", "-c:v", "mpeg4", path("clip.mp4")});
        if (!clip) testing_support::writeBytes(path("clip.mp4"), std::string(4096, '\x01'));
    }

    std::string path(const std::string& name) const { return files / ("user/" + name); }
    vitrine::Item item(const std::string& name, vitrine::Kind kind) const {
        vitrine::Item it;
        it.path = path(name);
        it.kind = kind;
        // Size and time come from stat, which does not open the file and so adds nothing to what
        // the watch sees. If stat fails, both keep their default values.
        struct stat s {};
        if (::stat(it.path.c_str(), &s) == 0) {
            it.size = s.st_size;
            it.mtime = s.st_mtime;
        }
        return it;
    }
    std::vector<vitrine::Item> shown() const {
        return {item("menu.pdf", vitrine::Kind::document), item("photo.png", vitrine::Kind::image),
                item("clip.mp4", vitrine::Kind::video)};
    }

    // The details of each file, its large preview and a PDF's second page.
    void showTheDetails(vitrine::RenderProcesses& processes, const vitrine::ContentReads& reads) {
        // Time and the main queue move only when `settle` moves them, so the inspector's delayed
        // reads happen at known points.
        platform::FakeClock clock;
        platform::ManualMainQueue main{clock};
        platform::WorkerPool work("details", 1, platform::Priority::userInitiated);
        ThumbStack stack(files.path("details"), main, &clock);
        // Declared before the inspector, whose renderLarge holds it by reference, so it is
        // destroyed after the inspector.
        const vitrine::ThumbnailMaker maker = makerOver(processes);
        InspectorModel inspector(stack.thumbs,
                                 {.main = main,
                                  .work = work,
                                  .renderLarge = [&maker](const vitrine::Item& it) { return maker.full(it, 16384, 3000); },
                                  .reads = &reads});
        // Moves the clock past the inspector's delay, lets the worker finish, then runs what it
        // sent to the main queue. Those results can ask for more work, so it goes round again
        // until a pass finds nothing to run.
        const auto settle = [&] {
            do {
                main.advance(InspectorModel::wait);
                work.waitIdle();
            } while (main.runReady() > 0);
        };
        for (const vitrine::Item& it : shown()) {
            inspector.show(it);
            settle();
            // Pages count from 0, so 1 asks for the second. The pictures and the video get the
            // same call, so that it is seen to open nothing for them either.
            inspector.showPage(1);
            settle();
        }
        // Lets go of the last file while the worker, queue and maker the inspector uses still
        // exist.
        inspector.show(std::nullopt);
    }

    testing_support::TempDir files;
};

// Works in two halves over one watch. First each viewer shows the files with a helper that cannot
// start, and no open may be seen; then the details are shown again with a working helper, and
// opens must be seen. The second half proves that the watch would have noticed an open in the
// first.
TEST_F(OwnProcessReadsTest, NoViewerOpensAFileItselfAndTheHelperDoes) {
    testing_support::FolderWatch watch(files.path("user"));
    ASSERT_TRUE(watch.ok());
    // Names a program that is not in the folder, so each render or read that needs the helper
    // fails instead of being done elsewhere. The reads and the maker below refer to this object
    // and must not outlive it.
    vitrine::RenderProcesses gone({.program = files / "no-such-helper", .helpers = 1});
    const vitrine::ContentReads goneReads(gone);
    const vitrine::ThumbnailMaker goneMaker = makerOver(gone);

    showTheDetails(gone, goneReads);

    {
        PreviewWindow preview([&goneMaker](const vitrine::Item& it) { return goneMaker.full(it, 4096, 2000); },
                              &goneReads);
        PreviewList list;
        for (const vitrine::Item& it : shown()) list.items.push_back({it.path, std::string(it.name()), it, false, nullptr});
        // Has no library item and a name that differs from its path, as for a picture rendered
        // from another file; the preview has only the path to go by.
        list.items.push_back({path("render.jpg"), "label.psd", std::nullopt, false, nullptr});
        preview.openFor(list);
        for (int i = 0; i < list.previewCount(); ++i) {
            preview.setCurrentIndex(i);
            // Needs both conditions: `settled` alone could still be true of the item before. The
            // short wait runs the event loop, which delivers the preview's results between two
            // looks.
            EXPECT_TRUE(eventually([&] {
                QTest::qWait(5);
                return preview.settled() && preview.currentIndex() == i;
            })) << i;
        }
        preview.closePreview();
    }

    make();
    const CoverSource covers = coverSource(*model, &goneReads);
    // No picture comes back, since the cover too depends on the missing helper and may not fall
    // back on reading the photo here.
    EXPECT_TRUE(covers.load(item("photo.png", vitrine::Kind::image), 900).isNull());

    {
        platform::FakeClock clock;
        platform::ManualMainQueue main{clock};
        ThumbStack stack(files.path("focus"), main, &clock);
        FocusModel focus(stack.thumbs,
                         {.main = main,
                          .defaults = defaults(),
                          .makePlayer = qtPlayers(),
                          .fullDir = files.path("focus/full"),
                          .sweepEvery = 0ms,
                          .full = [&goneMaker](const vitrine::Item& it) { return goneMaker.full(it); },
                          .reads = &goneReads});
        for (const vitrine::Item& it : shown()) {
            focus.show(it, 0, 3);
            // Waits for the background work, then runs the results it queued, until a pass runs
            // none. One pass would not do, as a result may start the next step.
            do {
                focus.waitIdle();
            } while (main.runReady() > 0);
            // Playing needs a probe's answer first, and the missing helper gives none, so the
            // video must end as unplayable and not reach a player that would open it.
            if (it.kind == vitrine::Kind::video) {
                EXPECT_TRUE(focus.unplayable()) << "no probe, no player";
            }
        }
        focus.close();
    }

    const auto seen = watch.take();
    // The message calls at() on a name that should be absent. That is harmless when the check
    // passes, because googletest evaluates the streamed part only on failure.
    for (const char* name : {"menu.pdf", "photo.png", "clip.mp4", "render.jpg"})
        EXPECT_FALSE(seen.contains(name)) << name << " opened " << seen.at(name).opens << " times in this process";

    // The same reads with the helper there: it is what opens them.
    vitrine::RenderProcesses helper({.program = {}, .helpers = 1});
    const vitrine::ContentReads reads(helper);
    showTheDetails(helper, reads);
    const auto read = watch.take();
    // The rendered picture is left out because the details never show it. The names here had no
    // opens in the first take, so finding them now means the second half caused them.
    for (const char* name : {"menu.pdf", "photo.png", "clip.mp4"}) {
        EXPECT_TRUE(read.contains(name)) << name;
    }
    // A watch that overflowed has lost events, and a name missing from its list would then prove
    // nothing.
    EXPECT_FALSE(watch.overflowed());
}

} // namespace
} // namespace quorvane::testing

namespace quorvane::testing {
namespace {

// Text that a player probing with every demuxer takes for a list of other
// media, named like a video: the focus viewer plays nothing and no file it
// names is opened, whether the probe refuses it (as the render helper's
// does) or, were it to accept it, the player's own reader does.
TEST(PlaylistsNamedLikeVideos, PlayNothingInTheFocusViewerAndOpenNoFileTheyName) {
    // The media file gets a folder of its own and the playlists lie one level above it. Only the
    // inner folder is watched, so reading a playlist is allowed and does not count, while
    // following it does.
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path("named"));
    const std::string segment = dir / "named/segment.mp4";
    // Without ffmpeg the segment is filler bytes; an attempt to open it is what matters, so it
    // need not play.
    const bool clip = testing_support::haveFfmpeg() &&
                      testing_support::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                   "color=c=red:s=64x48:r=25:d=1", "-c:v", "mpeg4", segment});
    if (!clip) testing_support::writeBytes(segment, std::string(4096, '\x01'));
    // Names the segment by its full path, by a path relative to the playlist, and in ffmpeg's own
    // concat form. The last text is a session description that points at a network stream and no
    // file, so for it the checks on the player are the ones that count.
    const std::vector<std::pair<std::string, std::string>> playlists{
        {"list.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + segment + "\n#EXT-X-ENDLIST\n"},
        {"relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nnamed/segment.mp4\n#EXT-X-ENDLIST\n"},
        {"concat.mp4", "ffconcat version 1.0\nfile '" + segment + "'\n"},
        {"session.mp4", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=clip\nc=IN IP4 127.0.0.1\nm=video 5004 RTP/AVP 96\n"},
    };
    for (const auto& [name, text] : playlists) testing_support::writeBytes(dir / name, text);
    // Starts after the segment is written, so that the writing is not taken for an open.
    testing_support::FolderWatch watch(dir.path("named"));
    ASSERT_TRUE(watch.ok());

    vitrine::RenderProcesses helper({.program = {}, .helpers = 1});
    const vitrine::ContentReads reads(helper);
    // A probe that takes every file for the video it was named as.
    const VideoProbe acceptsAll = [](const std::string& path) -> std::optional<vitrine::ContentReads::Video> {
        struct stat s {};
        if (::stat(path.c_str(), &s) != 0) return std::nullopt;
        // Agrees with the clip made above, one second at 64 by 48, so the answer looks like that
        // of a real video. The stamp is built from stat, so the probe opens no file either.
        return vitrine::ContentReads::Video{{1, 64, 48, 0}, vitrine::ContentReads::Stamp::of(s)};
    };
    // The empty probe comes first, where the helper refuses the text; the second accepts it, which
    // takes the file on to the player's own reader. Each round gets a new model, so nothing
    // learned in one carries over to the other.
    for (const VideoProbe& probe : {VideoProbe{}, acceptsAll}) {
        platform::FakeClock clock;
        platform::ManualMainQueue main{clock};
        ThumbStack stack(dir.path("stack"), main, &clock);
        platform::Settings defaults(dir / "defaults.json");
        FocusModel focus(stack.thumbs, {.main = main,
                                        .defaults = defaults,
                                        .makePlayer = qtPlayers(),
                                        .fullDir = dir.path("full"),
                                        .sweepEvery = 0ms,
                                        .full = [](const vitrine::Item&) { return std::nullopt; },
                                        .probe = probe,
                                        .reads = &reads});
        for (const auto& [name, text] : playlists) {
            // A probe counts as true when it holds a function, so only the second round's failures
            // are marked as past the probe.
            SCOPED_TRACE(name + (probe ? " past the probe" : ""));
            vitrine::Item video;
            video.path = dir / name;
            video.kind = vitrine::Kind::video;
            focus.show(video, 0, 1);
            do {
                focus.waitIdle();
            } while (main.runReady() > 0);
            // Both are needed: the viewer must say that it can't play the file, and must not keep
            // a player that could still be reading it.
            EXPECT_TRUE(focus.unplayable());
            EXPECT_FALSE(focus.player());
        }
        focus.close();
    }
    const auto seen = watch.take();
    EXPECT_FALSE(seen.contains("segment.mp4")) << "opened " << seen.at("segment.mp4").opens << " times";
}

} // namespace
} // namespace quorvane::testing
