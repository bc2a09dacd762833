/*
 * Checks when a local copy of a synced file may be given up, how a refused or retried attempt
 * ends, and which files count as online-only. Most tests script a fake provider, pass it to
 * CloudFile and compare the counted status requests and evictions and the posted messages with the
 * expected ones. The LinuxCloudProvider tests use sparse files in temporary folders instead, and
 * skip themselves where the file system gives such files blocks. Providers and observer lists have
 * to outlive the background free-ups that use them, so the tests declare them first.
 */
#include "VitrineCore/CloudFile.h"

#include "EmbeddedFixtures.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "VitrineCore/Volumes.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace vitrine;
using platform::CloudProvider;

namespace {

// A sync service whose answers the test sets; counts evictions.
class FakeCloud : public CloudProvider {
public:
    // The sets and maps have no lock, so a test fills them before it starts worker threads. The
    // counters are atomic because several free-ups may raise them at once, and mutable because the
    // provider's methods are const.
    std::set<std::string> dataless;
    std::map<std::string, Status> statuses;
    std::error_code evictError;
    mutable std::atomic<int> evictions{0};
    mutable std::atomic<int> asked{0}; // status requests, one per eviction attempt
    mutable std::atomic<int> downloads{0};

    bool isDataless(const std::string& path) const override { return dataless.contains(path); }
    // Blocks until `cancel` is stopped, since the predicate never turns true. A token that can't
    // be stopped would leave the caller waiting forever.
    std::error_code download(const std::string&, std::stop_token cancel) const override {
        ++downloads;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, cancel, [] { return false; }); // a fetch that never finishes by itself
        return std::make_error_code(std::errc::operation_canceled);
    }
    // An unknown path gets a default Status, which the tests use for a file that the system
    // doesn't report as a cloud file.
    Status status(const std::string& path) const override {
        ++asked;
        const auto it = statuses.find(path);
        return it == statuses.end() ? Status{} : it->second;
    }
    std::error_code evictLocalCopy(const std::string&) const override {
        ++evictions;
        return evictError;
    }
};

// A list of "a local copy had to stay" and what was posted to it.
struct Posted {
    std::mutex m;
    std::vector<std::string> messages;
    CloudFile::KeptLocalCopyObservers list;
    // Declared last, so that it's initialised after `list` and released before the list, the
    // messages and the mutex its callback uses. The callback holds `this`, so a Posted has to stay
    // where it was built.
    CloudFile::KeptLocalCopyObservers::Subscription subscription = list.subscribe(
        [this](const std::string& message) {
            // Free-ups on different threads may post at the same time.
            std::lock_guard g(m);
            messages.push_back(message);
        });
};

// A pause of 1 ms, 20 attempts and a token that never stops: a case that uses up all its attempts
// still ends quickly.
const CloudFile::FreeUpPacing fast{std::chrono::milliseconds(1), 20, {}};

// Builds the index entry that matches the file as it is now, so a later check finds it unchanged
// until a test alters the size or time. It uses lstat, which describes a link itself and not its
// target.
Item itemAt(const std::string& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the item carries the zeroed size and time.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return Item{1, path, st.st_size, st.st_mtim.tv_sec, Kind::design, true};
}

} // namespace

TEST(CloudFile, ReasonToKeepInOrder) {
    using K = CloudFile::Kept;
    // Each row gives cloud item, uploaded, size and modification time, compared with an indexed
    // size of 10 and time of 5. The first reason that applies wins: not a cloud file, then not
    // uploaded, then changed. No value means that the copy may go.
    const std::tuple<CloudFile::Facts, std::optional<K>> cases[] = {
        {{false, true, 10, 5}, K::notCloud},
        {{true, false, 99, 99}, K::notUploaded}, // uploading wins over a change
        {{true, true, 11, 5}, K::changed},
        {{true, true, 10, 6}, K::changed},
        {{true, true, -1, -1}, K::changed}, // a folder or link of an uploaded item
        {{true, true, 10, 5}, std::nullopt},
    };
    for (const auto& [facts, expected] : cases) EXPECT_EQ(CloudFile::reasonToKeep(facts, 10, 5), expected);
    EXPECT_EQ(CloudFile::description(K::notCloud), "the system doesn't report it as a cloud file");
    // The message names just the last path component; a bare name without a slash is used whole.
    EXPECT_EQ(CloudFile::keptMessage("/Drive/Logo.ai", K::changed),
              "\u201cLogo.ai\u201d was left on this computer: it has changed since it was indexed.");
    EXPECT_EQ(CloudFile::keptMessage("Logo.ai", K::notUploaded),
              "\u201cLogo.ai\u201d was left on this computer: it hasn't finished uploading.");
}

TEST(CloudFile, FactsOfFilesFoldersAndLinks) {
    testing_support::TempDir dir;
    const auto file = fixtures::write(dir, "a.psd", fixtures::Bytes(10, 0));
    const auto link = dir.path() + "/link.psd";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    FakeCloud cloud;
    // The link and the folder get a good cloud status too, so their -1 values below come from what
    // they are and not from an unknown status.
    for (const auto& p : {file, link, dir.path()}) cloud.statuses[p] = {true, true, false, false};
    // The status still says uploaded, but a conflict alone has to make the facts say otherwise.
    cloud.statuses[file].conflicts = true;

    const auto f = CloudFile::facts(file, cloud);
    EXPECT_EQ(f.size, 10);
    EXPECT_GT(f.mtime, 0);
    EXPECT_TRUE(f.cloudItem);
    EXPECT_FALSE(f.uploaded); // unresolved conflicts
    for (const auto& p : {link, dir.path(), dir.path() + "/missing"}) {
        const auto g = CloudFile::facts(p, cloud);
        EXPECT_EQ(g.size, -1) << p;
        EXPECT_EQ(g.mtime, -1) << p;
    }
    // The size and time passed are those of the link's target. Had the link been followed, they
    // would have matched, and the conflict would have been the reason; the -1 facts of a link make
    // it `changed`.
    EXPECT_EQ(CloudFile::evict(link, 10, f.mtime, cloud)->kept(), CloudFile::Kept::changed);
    EXPECT_EQ(cloud.evictions, 0);
}

TEST(CloudFile, EvictAsksTheProviderOnlyWhenNothingKeepsTheCopy) {
    testing_support::TempDir dir;
    const auto path = fixtures::write(dir, "a.psd", fixtures::Bytes(10, 0));
    const Item item = itemAt(path);
    FakeCloud cloud;
    cloud.statuses[path] = {true, true, false, false};
    // An empty result means success; a value describes the failure.
    EXPECT_FALSE(CloudFile::evict(path, item.size, item.mtime, cloud));
    cloud.evictError = std::make_error_code(std::errc::resource_unavailable_try_again);
    const auto failure = CloudFile::evict(path, item.size, item.mtime, cloud);
    ASSERT_TRUE(failure);
    // A failure from the provider carries its error code and no Kept reason, which is how callers
    // tell a refusal by the system from a rule that keeps the copy.
    EXPECT_FALSE(failure->kept());
    EXPECT_EQ(failure->code(), std::errc::resource_unavailable_try_again);
    // Both calls reached the provider, the successful one and the refused one.
    EXPECT_EQ(cloud.evictions, 2);
}

TEST(CloudFile, DownloadCancelledThroughItsToken) {
    FakeCloud cloud;
    std::stop_source stop;
    std::optional<CloudFile::Failure> result;
    std::jthread worker([&] { result = CloudFile::download("/x/a.psd", stop.get_token(), cloud); });
    // Stops only once the download has begun, so that the test covers cancelling a running fetch
    // and not one that was never started.
    ASSERT_TRUE(testing_support::eventually([&] { return cloud.downloads == 1; }));
    stop.request_stop();
    // Joining comes before `result` is read, because the worker writes it without a lock.
    worker.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code(), std::errc::operation_canceled);
}

TEST(CloudFile, FreeUpFlows) {
    testing_support::TempDir dir;
    const auto path = fixtures::write(dir, "Logo.ai", fixtures::Bytes(10, 0));
    const Item item = itemAt(path);
    struct Case {
        const char* what;
        bool dataless;
        CloudProvider::Status status;
        std::error_code evictError;
        Item item;
        int attempts;
        std::vector<std::string> posted;
    };
    Item edited = item;
    // The index now holds a time 100 seconds before the file's own, so the file looks edited since
    // it was indexed.
    edited.mtime -= 100;
    Item gone = item;
    gone.path = dir.path() + "/gone.ai";
    const auto eio = std::make_error_code(std::errc::io_error);
    // An unfinished upload and an error from the provider are tried again, up to all 20 attempts.
    // A changed or unknown file ends after one attempt, and an online-only one before any. Reasons
    // to keep the copy are posted once; the provider's own error is not posted.
    const Case cases[] = {
        {"already online-only", true, {true, true, false, false}, {}, item, 0, {}},
        {"freed at once", false, {true, true, false, false}, {}, item, 1, {}},
        {"still uploading", false, {true, false, true, false}, {}, item, 20,
         {"\u201cLogo.ai\u201d was left on this computer: it hasn't finished uploading."}},
        {"changed", false, {true, true, false, false}, {}, edited, 1,
         {"\u201cLogo.ai\u201d was left on this computer: it has changed since it was indexed."}},
        {"disappeared", false, {}, {}, gone, 1,
         {"\u201cgone.ai\u201d was left on this computer: the system doesn't report it as a cloud file."}},
        {"system refuses", false, {true, true, false, false}, eio, item, 20, {}},
    };
    for (const auto& c : cases) {
        FakeCloud cloud;
        if (c.dataless) cloud.dataless.insert(c.item.path);
        cloud.statuses[c.item.path] = c.status;
        cloud.evictError = c.evictError;
        Posted posted;
        CloudFile::freeUp(c.item, posted.list, cloud, fast);
        EXPECT_EQ(cloud.asked, c.attempts) << c.what;
        // Only the cases where no rule keeps the copy reach the provider: one eviction when it's
        // freed at once, 20 when the system refuses each time. The string_view makes this compare
        // text and not pointers.
        EXPECT_EQ(cloud.evictions, c.evictError || c.what == std::string_view("freed at once") ? c.attempts : 0) << c.what;
        EXPECT_EQ(posted.messages, c.posted) << c.what;
    }
}

TEST(CloudFile, FreeUpRetriesWithPausesUntilTheUploadEnds) {
    testing_support::TempDir dir;
    const auto path = fixtures::write(dir, "Logo.ai", fixtures::Bytes(10, 0));
    const Item item = itemAt(path);

    // The upload finishes while freeUp waits: the copy goes, nothing is posted.
    class Finishing : public FakeCloud {
    public:
        // Requests one to four report an upload in progress and the fifth a finished one, so
        // exactly five attempts are needed.
        Status status(const std::string&) const override {
            return ++asked < 5 ? Status{true, false, true, false} : Status{true, true, false, false};
        }
    } cloud;
    Posted posted;
    const auto start = std::chrono::steady_clock::now();
    CloudFile::freeUp(item, posted.list, cloud, {std::chrono::milliseconds(5), 20, {}});
    // The bound asks for five pauses of 5 ms, one for each attempt; pauses only between the
    // attempts would add up to 20 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(cloud.asked, 5);
    EXPECT_EQ(cloud.evictions, 1);
    EXPECT_TRUE(posted.messages.empty());

    // A stop request shortens the pauses but still makes every attempt.
    FakeCloud uploading;
    uploading.statuses[path] = {true, false, true, false};
    std::stop_source stop;
    stop.request_stop();
    // With the token already stopped, pauses of an hour must not be waited out. The list was empty
    // before this call, so the one message shows that the attempts ran through to the end.
    CloudFile::freeUp(item, posted.list, uploading, {std::chrono::hours(1), 20, stop.get_token()});
    EXPECT_EQ(posted.messages.size(), 1u);
}

TEST(CloudFile, ObserversUnsubscribeWhenReleased) {
    int calls = 0;
    CloudFile::KeptLocalCopyObservers list;
    {
        auto subscription = list.subscribe([&](const std::string&) { ++calls; });
        list.post("one");
        // The registration moves with the object: "two" is still delivered once, through `moved`.
        // Leaving the block ends it, so "three" reaches nobody and the count stays at 2.
        auto moved = std::move(subscription);
        list.post("two");
    }
    list.post("three");
    EXPECT_EQ(calls, 2);
}

TEST(LinuxCloudProvider, PlaceholdersInAccountFoldersAreOnlineOnly) {
    testing_support::TempDir dir;
    const std::string storage = dir.path() + "/CloudStorage";
    const std::string account = storage + "/GoogleDrive-me@example.com";
    std::filesystem::create_directories(account + "/My Drive");
    std::filesystem::create_directories(storage + "/Other");

    // A failed ASSERT in here leaves the lambda and not the test.
    const auto sparse = [](const std::string& path) { // a size, no blocks
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ::close(fd);
    };
    const std::string placeholder = account + "/My Drive/logo.psd";
    sparse(placeholder);
    struct stat st {};
    ASSERT_EQ(::stat(placeholder.c_str(), &st), 0);
    if (st.st_blocks != 0) GTEST_SKIP() << "this file system allocates blocks for sparse files";

    // Neither trait is enough alone: `local` has blocks, `empty` has no blocks but no length
    // either, and `elsewhere` is sparse but lies outside an account folder. Only a file with a
    // length, no blocks and a place inside an account counts as online-only.
    const auto local = fixtures::write(dir, "CloudStorage/GoogleDrive-me@example.com/My Drive/local.psd", fixtures::Bytes(5000, 1));
    const auto empty = fixtures::write(dir, "CloudStorage/GoogleDrive-me@example.com/empty.psd", {});
    const auto elsewhere = dir.path() + "/CloudStorage/Other/sparse.psd";
    sparse(elsewhere);

    // The trailing slash must not keep paths from matching the storage folder.
    const platform::LinuxCloudProvider provider(storage + "/");
    EXPECT_TRUE(CloudFile::isDataless(placeholder, provider));
    EXPECT_FALSE(CloudFile::isDataless(local, provider));
    EXPECT_FALSE(CloudFile::isDataless(empty, provider));
    EXPECT_FALSE(CloudFile::isDataless(elsewhere, provider));
    EXPECT_FALSE(CloudFile::isDataless(account + "/My Drive/missing.psd", provider));
    // The account folder itself isn't inside an account, and neither is a path that begins with it
    // but climbs out through "..".
    EXPECT_FALSE(provider.inAccountFolder(account));
    EXPECT_FALSE(provider.inAccountFolder(account + "/../Other/sparse.psd"));

    EXPECT_TRUE(CloudFile::facts(local, provider).cloudItem);
    EXPECT_TRUE(CloudFile::facts(local, provider).uploaded);
    EXPECT_FALSE(CloudFile::facts(elsewhere, provider).cloudItem);
    EXPECT_FALSE(CloudFile::download(placeholder, {}, provider));
    EXPECT_TRUE(CloudFile::download(account + "/missing.psd", {}, provider));
    const Item item = itemAt(local);
    // The file is uploaded and unchanged, so no rule keeps it; the failure comes from the provider
    // and has no Kept reason.
    const auto refused = CloudFile::evict(local, item.size, item.mtime, provider);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->kept());
    // The time of 0 doesn't match the file either, yet `notCloud` is reported because it's checked
    // first.
    EXPECT_EQ(CloudFile::evict(elsewhere, 1 << 20, 0, provider)->kept(), CloudFile::Kept::notCloud);
}

TEST(CloudFile, FreeUpsRunSeveralFilesAtOnceAndJoinOnDestruction) {
    testing_support::TempDir dir;
    // Every file is still uploading; the first attempts wait until all three
    // files are being freed at the same time.
    class Gathering : public FakeCloud {
    public:
        mutable std::mutex m;
        mutable std::condition_variable cv;
        mutable int arrived = 0;
        mutable bool together = false;
        Status status(const std::string& path) const override {
            // Called for its count in `asked`; its answer is dropped.
            FakeCloud::status(path);
            std::unique_lock lock(m);
            ++arrived;
            cv.notify_all();
            // The limit of 10 seconds keeps the test from hanging if the files aren't freed
            // together. `arrived` is never reset, so once it has reached 3, later attempts pass at
            // once.
            if (cv.wait_for(lock, std::chrono::seconds(10), [this] { return arrived >= 3; })) together = true;
            return {true, false, true, false};
        }
    } cloud;
    std::vector<Item> items;
    for (const char* name : {"a.ai", "b.ai", "c.ai"}) items.push_back(itemAt(fixtures::write(dir, name, fixtures::Bytes(10, 0))));
    Posted posted;
    const auto start = std::chrono::steady_clock::now();
    {
        CloudFile::FreeUps freeUps(posted.list, cloud, std::chrono::milliseconds(2));
        for (const auto& item : items) freeUps.freeUp(item);
        freeUps.waitIdle();
        EXPECT_TRUE(cloud.together);
        // Three files at 20 attempts each, as none of the uploads ends.
        EXPECT_EQ(cloud.asked, 60);
        EXPECT_EQ(posted.messages.size(), 3u);

        // Leaving with a free-up still pausing cuts its pauses short.
        CloudFile::FreeUps slow(posted.list, cloud, std::chrono::hours(1));
        // `slow` is destroyed at the end of the block, which stops its pauses and joins its work.
        // The remaining attempts still run, so the fourth message is there before the block is
        // left.
        slow.freeUp(items[0]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(posted.messages.size(), 4u);
}

TEST(LinuxCloudProvider, TheConfiguredCloudStorageFolderIsTheOneEveryoneUses) {
    testing_support::TempDir dir;
    const std::string elsewhere = dir.path() + "/Synced";
    const std::string placeholder = elsewhere + "/GoogleDrive-me@example.com/My Drive/logo.psd";
    const std::string atDefault = dir.path() + "/CloudStorage/GoogleDrive-me@example.com/logo.psd"; // not named
    for (const std::string& path : {placeholder, atDefault}) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0); // a length, no blocks
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat(placeholder.c_str(), &st), 0);
    if (st.st_blocks != 0) GTEST_SKIP() << "this file system allocates blocks for sparse files";

    EXPECT_FALSE(CloudFile::isDataless(placeholder)); // not in ~/CloudStorage
    struct Named { // the default folder again for the tests after this one
        // Sets the folder for the whole process. The destructor resets it even when a failed
        // ASSERT leaves the test early, so later tests don't inherit it.
        explicit Named(const std::string& folder) { CloudProvider::useCloudStorage(folder); }
        ~Named() { CloudProvider::useCloudStorage({}); }
    } named(elsewhere + "/");
    // The slash passed at the end is dropped, so paths built from this folder compare equal.
    EXPECT_EQ(CloudProvider::cloudStorage(), elsewhere);

    // The sources, the scanner, the online-only test and the thumbnail routes agree.
    const auto places = Sources::Places::forUser();
    EXPECT_EQ(places.cloudStorage, elsewhere);
    const auto roots = Sources::discover(places, {}, {});
    std::vector<std::string> drives;
    for (const Root& r : roots)
        if (r.kind == RootKind::drive) drives.push_back(r.path);
    // Only the account folder under the configured place is found, and the scan below starts from
    // it.
    ASSERT_EQ(drives, (std::vector<std::string>{elsewhere + "/GoogleDrive-me@example.com"}));
    Scanner scanner(ScanRules{}, "/nonexistent-home");
    const auto scan = scanner.scan(drives, 1, drives);
    ASSERT_EQ(scan.files.size(), 1u);
    EXPECT_TRUE(scan.files[0].cloud());
    EXPECT_TRUE(CloudFile::isDataless(placeholder));
    EXPECT_TRUE(ThumbnailMaker(ThumbnailMaker::systemServices(std::make_shared<RenderProcesses>())).isOnlineOnly(placeholder));
    // This file has the same shape as the placeholder, but its storage folder isn't the configured
    // one.
    EXPECT_FALSE(CloudFile::isDataless(atDefault));
}
