// Online-only files are never read to make a picture: no route of the
// thumbnail maker and no pass of the thumbnail service opens them, except the
// embedded-preview readers, which take only their bounded ranges. The render
// processes open files where this process's read observer cannot see; the
// folder's inotify watch sees every process.
#include "Platform/BoundedFile.h"
#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Power.h"
#include "Platform/Text.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/support/CountedReads.h"
#include "tests/support/Eventually.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

using namespace vitrine;
using TM = vitrine::ThumbnailMaker;
using testing_support::FolderWatch;

namespace {

constexpr std::int64_t placeholderBytes = 64ll << 20;

// The most the embedded-preview readers take of one file of zeros, by
// extension: the header of a Photoshop file, a ZIP's signature and its last
// 66000 bytes, the 16 MiB searched for an XMP thumbnail (and the 16 KiB
// header of an EPS for its bounding box).
const std::map<std::string, std::uint64_t> boundedReads{
    {"psd", 30}, {"sketch", 2 + 66000}, {"indd", 16ull << 20}, {"eps", (16ull << 20) + 16384}};

class MainsPower final : public platform::Power {
public:
    State state() const override { return State::mains; }
};

class OnlineOnly : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        platform::observeFileReads(nullptr);
        platform::CloudProvider::useCloudStorage({});
    }
};

} // namespace

// The default cloud-storage folder, and one the user's setting names.
INSTANTIATE_TEST_SUITE_P(Folders, OnlineOnly, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedFolder" : "DefaultFolder"; });

TEST_P(OnlineOnly, NoRouteOrPassReadsAPlaceholderBeyondTheEmbeddedRanges) {
    testing_support::TempDir tmp;
    const testing_support::ScopedEnv home("HOME", tmp.dir("home"));
    const testing_support::ScopedEnv cache("XDG_CACHE_HOME", tmp.dir("cache")); // an empty shared thumbnail cache
    const std::string storage = GetParam() ? tmp.dir("Synced") : tmp.path("home/CloudStorage");
    if (GetParam()) platform::CloudProvider::useCloudStorage(storage);
    const std::string folder = tmp.dir(storage.substr(tmp.path().size() + 1) + "/GoogleDrive-me@example.com/My Drive");

    const std::vector<std::string> names{"photo.jpg",  "paper.pdf",  "drawing.svg",      "logo.eps",   "clip.mp4",
                                         "book.indd",  "layers.psd", "sketch.procreate", "ui.sketch"};
    for (const std::string& name : names) {
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, placeholderBytes), 0); // a length, no blocks
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/photo.jpg").c_str(), &st), 0);
    if (st.st_blocks != 0) GTEST_SKIP() << "this file system allocates blocks for sparse files";

    const TM maker(TM::systemServices(std::make_shared<RenderProcesses>()));
    // Indexed as the scanner finds them: every one online-only.
    const std::string account = storage + "/GoogleDrive-me@example.com";
    Scanner scanner(ScanRules{}, "/nonexistent-home");
    const auto scan = scanner.scan({account}, 1, {account});
    std::vector<Item> items;
    for (const ScannedFile& f : scan.files) {
        Item item;
        item.id = static_cast<std::int64_t>(items.size()) + 1;
        item.path = f.path;
        item.size = f.size;
        item.mtime = f.mtime;
        item.kind = f.kind;
        item.cloud = f.cloud();
        EXPECT_TRUE(item.cloud) << f.path;
        EXPECT_TRUE(maker.isOnlineOnly(f.path)) << f.path;
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), names.size());

    FolderWatch watch(folder);
    ASSERT_TRUE(watch.ok());
    testing_support::CountedReads counted;
    platform::observeFileReads(&counted);

    // Every route of the maker, also for an item not marked when it was indexed.
    for (Item item : items) {
        EXPECT_FALSE(maker.make(item)) << item.path;
        EXPECT_FALSE(maker.full(item)) << item.path;
        EXPECT_FALSE(maker.quickLook(item.path, TM::px)) << item.path;
        EXPECT_FALSE(maker.imageIO(item.path, TM::px)) << item.path;
        item.cloud = false;
        EXPECT_FALSE(maker.make(item)) << item.path;
    }
    const auto byRoutes = watch.take();
    ASSERT_FALSE(watch.overflowed());
    EXPECT_TRUE(byRoutes.empty()) << byRoutes.size() << " files were opened, " << byRoutes.begin()->first << " first";
    for (const Item& item : items) EXPECT_EQ(counted.opens(item.path), 0) << item.path;

    // Every pass of the service, with the on-screen fallback to the embedded
    // preview and the Photoshop pass on: as the program runs them, then with
    // the renderers in this process, where the observer counts what the
    // embedded-preview readers take.
    for (const bool here : {false, true}) {
        SCOPED_TRACE(here ? "renderers in this process" : "render processes");
        const std::string run = here ? "here" : "processes";
        testing_support::CountedReads passReads;
        platform::observeFileReads(&passReads);
        {
            Library library(tmp.path("support-" + run));
            ThumbCache thumbs(library, tmp.path("thumbs-" + run), ThumbCache::defaultCapBytes);
            platform::FakeClock clock{std::chrono::system_clock::now()};
            platform::ManualMainQueue main{clock};
            MainsPower power;
            ThumbnailService::Options options;
            options.nsfwCheck = false;
            options.power = &power;
            options.openIndexes = [](const std::string&) { return PictureIndexes{}; };
            options.renderer = here ? thumbnailRenderer(TM(TM::inProcessServices()))
                                    : systemThumbnailRenderer(std::make_shared<RenderProcesses>());
            ThumbnailService service(thumbs, 1, 1, 2, main, options);
            service.setBackgroundPSD(true);
            service.setPsdIgnorePower(true);
            service.warm(items);
            service.want(items, "main");
            using P = pacing::Pass;
            ASSERT_TRUE(testing_support::eventually([&] {
                service.waitIdle();
                for (const P pass : {P::warm, P::prefetch, P::psd, P::images})
                    if (service.progress(pass).done < service.progress(pass).total) return false;
                return true;
            }));
            main.runReady();
        }
        platform::observeFileReads(nullptr);
        const auto byPasses = watch.take();
        ASSERT_FALSE(watch.overflowed());
        for (const Item& item : items) {
            const std::string name(fileName(item.path));
            const auto ext = platform::lowerText(item.ext());
            const auto seen = byPasses.contains(name) ? byPasses.at(name) : FolderWatch::Seen{};
            const auto bound = boundedReads.find(ext);
            if (bound == boundedReads.end()) {
                EXPECT_EQ(seen.opens, 0) << name;
                EXPECT_EQ(seen.reads, 0) << name;
                continue;
            }
            EXPECT_GE(seen.opens, 1) << name << ": the on-screen fallback reads the embedded preview";
            if (!here) {
                // A render process read it; this process did not.
                EXPECT_EQ(passReads.opens(item.path), 0) << name;
                continue;
            }
            // Opened only through the bounded reader, and only for its ranges.
            EXPECT_EQ(seen.opens, passReads.opens(item.path)) << name;
            EXPECT_LE(passReads.bytes(item.path), bound->second * static_cast<std::uint64_t>(passReads.opens(item.path)))
                << name;
        }
    }
}
