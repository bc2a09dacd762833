// Online-only files are never read to make a picture: no route of the
// thumbnail maker and no pass of the thumbnail service opens them, except the
// embedded-preview readers, which take only their bounded ranges.
#include "Platform/BoundedFile.h"
#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Power.h"
#include "Platform/Text.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/support/CountedReads.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

using namespace vitrine;
namespace TM = vitrine::ThumbnailMaker;

namespace {

constexpr std::int64_t placeholderBytes = 64ll << 20;

// The most the embedded-preview readers take of one file of zeros, by
// extension: the header of a Photoshop file, a ZIP's signature and its last
// 66000 bytes, the 16 MiB searched for an XMP thumbnail (and the 16 KiB
// header of an EPS for its bounding box).
const std::map<std::string, std::uint64_t> boundedReads{
    {"psd", 30}, {"sketch", 2 + 66000}, {"indd", 16ull << 20}, {"eps", (16ull << 20) + 16384}};

// Every open and read of a file in one folder, by any process: our own
// readers, libraries opening by name, and thumbnailer children alike.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool ok() const { return fd_ >= 0; }

    struct Seen {
        int opens = 0;
        int reads = 0;
    };
    // What happened since the last call, by file name.
    std::map<std::string, Seen> take() {
        std::map<std::string, Seen> seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && (e->mask & IN_ISDIR) == 0) {
                    Seen& s = seen[e->name];
                    if (e->mask & IN_OPEN) ++s.opens;
                    if (e->mask & IN_ACCESS) ++s.reads;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

private:
    int fd_;
};

class MainsPower final : public platform::Power {
public:
    State state() const override { return State::mains; }
};

class OnlineOnly : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        TM::setIsOnlineOnly([](const std::string& p) { return CloudFile::isDataless(p); });
        TM::setServices(TM::systemServices());
    }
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
        EXPECT_TRUE(TM::isOnlineOnly(f.path)) << f.path;
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), names.size());

    FolderWatch watch(folder);
    ASSERT_TRUE(watch.ok());
    testing_support::CountedReads counted;
    platform::observeFileReads(&counted);

    // Every route of the maker, also for an item not marked when it was indexed.
    for (Item item : items) {
        EXPECT_FALSE(TM::make(item)) << item.path;
        EXPECT_FALSE(TM::full(item)) << item.path;
        EXPECT_FALSE(TM::quickLook(item.path, TM::px)) << item.path;
        item.cloud = false;
        EXPECT_FALSE(TM::make(item)) << item.path;
    }
    const auto byRoutes = watch.take();
    EXPECT_TRUE(byRoutes.empty()) << byRoutes.size() << " files were opened, " << byRoutes.begin()->first << " first";

    // Every pass of the service, with the on-screen fallback to the embedded
    // preview and the Photoshop pass on.
    {
        Library library(tmp.path("support"));
        ThumbCache thumbs(library, tmp.path("thumbs"), ThumbCache::defaultCapBytes);
        platform::FakeClock clock{std::chrono::system_clock::now()};
        platform::ManualMainQueue main{clock};
        MainsPower power;
        ThumbnailService::Options options;
        options.nsfwCheck = false;
        options.power = &power;
        options.openIndexes = [](const std::string&) { return PictureIndexes{}; };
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
    const auto byPasses = watch.take();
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
        // Opened only through the bounded reader, and only for its ranges.
        EXPECT_EQ(seen.opens, counted.opens(item.path)) << name;
        EXPECT_GE(counted.opens(item.path), 1) << name << ": the on-screen fallback reads the embedded preview";
        EXPECT_LE(counted.bytes(item.path), bound->second * static_cast<std::uint64_t>(counted.opens(item.path))) << name;
    }
}
