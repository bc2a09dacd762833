// The library, its backups, the picture caches and the index records hold
// what the user keeps and pictures of their files: none of it is readable by
// other users of the machine, whatever the umask grants.
#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/FullView.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

using namespace vitrine;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace

TEST(PrivateFiles, LibraryCachesAndIndexesAreTheUsersAlone) {
    const Umask lax(022);
    testing_support::TempDir tmp;
    const std::string support = tmp / "share/Quorvane", caches = tmp / "cache/Quorvane";
    platform::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    {
        Library library(support);
        library.saveMeta({{"/r/a.psd", Meta{3, {"logo"}, "for the client"}}});
        const auto backup = library.backUpUserData(5, std::chrono::system_clock::now());
        ASSERT_TRUE(backup);

        ThumbCache thumbs(library, caches + "/thumbs", ThumbCache::defaultCapBytes,
                          ThumbCache::Options{std::chrono::hours(1), &clock});
        thumbs.store(171, platform::Image::blank(8, 8, false), 0.8, 0, 0);
        FullViewCache full(caches + "/full", 1 << 20, {&clock, std::chrono::milliseconds(0)});
        full.store(5, platform::Image::blank(8, 8, false));
        ContentIndex index(caches + "/thumbs"); // the picture indexes live beside the thumbnails
        index.add(7, ContentIndex::Vector{1}, "invoice");
        index.flush();

        for (const std::string& folder : {tmp / "share", support, support + "/backups", tmp / "cache", caches,
                                          caches + "/thumbs", caches + "/thumbs/ab", caches + "/full"})
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        std::vector<std::string> files{support + "/library.sqlite", support + "/library.sqlite-wal",
                                       support + "/library.sqlite-shm", *backup, caches + "/thumbs/" + ThumbCache::fileName(171),
                                       caches + "/thumbs/content-clip.bin", caches + "/thumbs/content-text.bin"};
        for (const auto& entry : fs::directory_iterator(caches + "/full")) files.push_back(entry.path().string());
        ASSERT_GT(files.size(), 7u) << "the full view was not stored";
        for (const std::string& file : files) EXPECT_EQ(modeOf(file), 0600u) << file;
    }

    // A library folder an earlier version left open to everyone is closed.
    ::chmod(support.c_str(), 0755);
    Library again(support);
    EXPECT_EQ(modeOf(support), 0700u);
}
