/*
 * Keeps full-size pictures and videos on disk for a limited time and size, and downloads an
 * online-only item when it is opened. The cache names files by key and judges age by modification
 * date, which it stamps from its own clock after each store; lookups drop expired files, and a
 * sweep enforces both limits. The fetcher follows one wanted item at a time: a settle delay, a
 * worker thread, then a result posted back to the main queue. A generation number, raised by each
 * cancel, tells current results from stale ones.
 */
#include "VitrineCore/FullView.h"

#include "Platform/AtomicWrite.h"
#include "Platform/Files.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/CloudFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace vitrine {
namespace {

using Nanos = std::chrono::nanoseconds;

Nanos sinceEpoch(const platform::Clock::WallTime t) {
    return std::chrono::duration_cast<Nanos>(t.time_since_epoch());
}

Nanos modified(const struct stat& st) {
    return std::chrono::seconds(st.st_mtim.tv_sec) + Nanos(st.st_mtim.tv_nsec);
}

// The cast to unsigned gives negative keys a fixed 16-digit name too: -1 becomes ffffffffffffffff.
// The buffer holds those digits and the closing zero.
std::string hexKey(std::int64_t key) {
    char name[17];
    std::snprintf(name, sizeof name, "%016" PRIx64, static_cast<std::uint64_t>(key));
    return name;
}

// Lower-cased; empty unless 1 to 10 ASCII letters and digits.
std::string safeExtension(std::string_view ext) {
    // The result becomes part of a file name, so a slash or dot must not get through: "MOV" gives
    // "mov", "a/b" gives nothing.
    if (ext.empty() || ext.size() > 10) return {};
    std::string out;
    for (const char c : ext) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
        else return {};
    }
    return out;
}

} // namespace

// ---- FullViewCache -------------------------------------------------------------

std::string FullViewCache::defaultDirectory() { return AppPaths::caches() + "/full"; }

FullViewCache::FullViewCache(std::string dir, std::int64_t capBytes) : FullViewCache(std::move(dir), capBytes, Options{}) {}

FullViewCache::FullViewCache(std::string dir, std::int64_t capBytes, Options options)
    : dir_(std::move(dir)), capBytes_(capBytes), options_(options),
      clock_(options.clock ? *options.clock : platform::systemClock()) {
    // The folder is made before the thread starts, since the thread sweeps it at once. With an
    // interval of zero there is no thread, and sweeping is left to the stores and direct calls.
    platform::files::makePrivateFolder(dir_);
    if (options_.sweepEvery > std::chrono::milliseconds::zero())
        timer_ = std::jthread([this](std::stop_token stop) { sweepLoop(std::move(stop)); });
}

FullViewCache::~FullViewCache() {
    timer_.request_stop();
    // Joined here because the loop uses the members, which must outlive it.
    if (timer_.joinable()) timer_.join();
}

void FullViewCache::sweepLoop(std::stop_token stop) {
    platform::setCurrentThreadName("fullview.sweep");
    platform::setCurrentThreadPriority(platform::Priority::utility);
    do sweep();
    while (platform::sleepFor(stop, options_.sweepEvery));
}

std::string FullViewCache::url(std::int64_t key) const { return dir_ + "/" + hexKey(key) + ".img"; }

std::optional<std::string> FullViewCache::videoURL(std::int64_t key, std::string_view ext) const {
    const std::string safe = safeExtension(ext);
    if (safe.empty()) return std::nullopt;
    return dir_ + "/" + hexKey(key) + "." + safe;
}

// Shared by the lookups: gives the path back while the file is younger than `lifetime`, otherwise
// removes it and reports a miss. Reading doesn't renew the date, so a file's age counts from when
// it was stored.
std::optional<std::string> FullViewCache::live(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // A date in the future counts as live.
    if (sinceEpoch(clock_.wallNow()) - modified(st) < lifetime) return path;
    ::unlink(path.c_str());
    return std::nullopt;
}

std::optional<platform::Image> FullViewCache::read(std::int64_t key) const {
    const auto path = live(url(key));
    if (!path) return std::nullopt;
    return platform::decodeStoredPicture(*path);
}

std::optional<FullViewCache::PixelSize> FullViewCache::size(std::int64_t key) const {
    const auto path = live(url(key));
    if (!path) return std::nullopt;
    const auto info = platform::readStoredPictureInfo(*path);
    if (!info || info->uprightWidth() <= 0 || info->uprightHeight() <= 0) return std::nullopt;
    return PixelSize{info->uprightWidth(), info->uprightHeight()};
}

std::optional<std::string> FullViewCache::video(std::int64_t key, std::string_view ext) const {
    const auto path = videoURL(key, ext);
    if (!path) return std::nullopt;
    return live(*path);
}

// Dates the file by the cache's clock rather than the system's, so that `live` and `sweep` compare
// like with like when another clock was passed in.
void FullViewCache::stamp(const std::string& path) const {
    const Nanos now = sinceEpoch(clock_.wallNow());
    // Rounding down rather than toward zero keeps the nanoseconds from going negative before 1970:
    // -0.5 s becomes -1 s plus 500000000 ns.
    const auto secs = std::chrono::floor<std::chrono::seconds>(now);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secs.count());
    times[1].tv_nsec = static_cast<long>((now - secs).count());
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void FullViewCache::store(std::int64_t key, const platform::Image& image) const {
    // JPEG can't hold transparency, so pictures with alpha are stored as PNG. Both get the same
    // .img name, which doesn't tell them apart.
    const auto bytes = image.hasAlpha ? platform::encodePng(image) : platform::encodeJpeg(image, jpegQuality);
    if (!bytes) return;
    const std::string path = url(key);
    try {
        platform::writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception&) {
        return;
    }
    stamp(path);
    sweep();
}

void FullViewCache::storeVideo(std::int64_t key, const std::string& source) const {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A video larger than the whole cap would push out the older files and then be removed itself
    // by the sweep that follows.
    if (st.st_size <= 0 || st.st_size > capBytes_) return;
    // The source's extension becomes part of the name, so `video` finds the copy only when asked
    // with that same extension.
    const auto dest = videoURL(key, fileExtension(fileName(source)));
    if (!dest) return;
    // Copied beside the target and renamed over it, so a failed copy leaves
    // nothing and a reader never meets half a video.
    std::string tmp = *dest + ".tmp.XXXXXX";
    // Fills in the X's in place and creates the file, which is why the copy below must be allowed
    // to overwrite.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    std::error_code ec;
    std::filesystem::copy_file(source, tmp, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || ::rename(tmp.c_str(), dest->c_str()) != 0) {
        ::unlink(tmp.c_str());
        return;
    }
    stamp(*dest);
    sweep();
}

// Works in two passes: entries past their lifetime go first, then the oldest of the rest until the
// total fits the cap. Temporary copies left behind by an interrupted store lie in the same folder
// and age out the same way.
void FullViewCache::sweep() const {
    struct Kept {
        std::string path;
        Nanos date;
        std::int64_t size;
    };
    std::error_code ec;
    std::filesystem::directory_iterator it(dir_, ec);
    if (ec) return;
    const Nanos now = sinceEpoch(clock_.wallNow());
    std::vector<Kept> kept;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const std::string path = it->path().string();
        struct stat st {};
        // An entry whose date can't be read counts as from the distant past.
        if (::lstat(path.c_str(), &st) != 0 || now - modified(st) >= lifetime) {
            ::unlink(path.c_str());
            continue;
        }
        kept.push_back({path, modified(st), static_cast<std::int64_t>(st.st_size)});
    }
    std::int64_t total = 0;
    for (const auto& k : kept) total += k.size;
    // With a cap of 100 and sizes 60, 30, 30 from oldest to newest, the total of 120 drops to 60
    // after the first removal and the loop stops.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.date < b.date; });
    for (const auto& k : kept) {
        if (total <= capBytes_) break;
        ::unlink(k.path.c_str());
        total -= k.size;
    }
}

// ---- FullFetch -----------------------------------------------------------------

namespace {

platform::MainQueue::Duration seconds(double s) {
    return std::chrono::duration_cast<platform::MainQueue::Duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}

} // namespace

// Callbacks hold a weak reference to `anchor_`, so one that runs after destruction finds nothing
// and does nothing. The fields they touch have no lock, so start, cancel and destruction belong on
// the main queue too. `provider` is kept by reference and must outlive the fetcher.
FullFetch::FullFetch(platform::MainQueue& main, platform::NetworkMonitor* monitor, const platform::CloudProvider& provider)
    : main_(main), monitor_(monitor), anchor_(std::make_shared<FullFetch*>(this)) {
    fetch = [&provider](const std::string& path, std::stop_token cancel) -> std::optional<Error> {
        if (auto failure = CloudFile::download(path, std::move(cancel), provider)) return Error(failure->what());
        return std::nullopt;
    };
    // A path that can't be read is not known to be online-only.
    isOnDisk = [&provider](const std::string& path) { return !provider.isDataless(path); };
    if (monitor_) {
        std::weak_ptr<FullFetch*> weak = anchor_;
        // The monitor's report is posted to the main queue, so `networkUp_` changes there
        // alongside the rest of the state.
        monitor_->start([weak, &main](bool up) {
            main.post([weak, up] {
                if (const auto self = weak.lock()) (*self)->network(up);
            });
        });
    }
}

FullFetch::~FullFetch() {
    if (monitor_) monitor_->stop();
    anchor_.reset();
    cancel();
    // All threads are asked to stop before the first join, so they wind down together rather than
    // one after another. The joins are needed because the workers use `main_` through this object.
    for (auto& d : downloads_) d.thread.request_stop();
    downloads_.clear(); // joins
}

void FullFetch::start(const Item& item) {
    // Must come before `wanted_` is set, since cancel clears it. It also raises the generation
    // that is captured below.
    cancel();
    wanted_ = item;
    if (!networkUp_) {
        fail(std::string(offlineMessage));
        return;
    }
    const std::uint64_t g = generation_;
    std::weak_ptr<FullFetch*> weak = anchor_;
    // The download waits for the settle delay, so stepping quickly through items starts none for
    // those passed over. Once it begins, `timer_` is reused for the slow notice.
    timer_ = main_.postAfter(seconds(settle), [weak, g, item] {
        const auto self = weak.lock();
        if (!self) return;
        FullFetch& f = **self;
        if (f.generation_ != g) return;
        f.begin(item, g);
        f.timer_ = f.main_.postAfter(seconds(f.slowAfter), [weak, g, item] {
            const auto self = weak.lock();
            if (!self) return;
            FullFetch& f = **self;
            f.timer_.reset();
            if (f.generation_ == g && f.wanted_ && f.onSlow) f.onSlow(item);
        });
    });
}

// Doesn't wait for a running download: its thread is asked to stop and stays in `downloads_` until
// it is done. If it started under generation 4, its result meets generation 5 and counts as stale.
void FullFetch::cancel() {
    ++generation_;
    if (timer_) main_.cancel(*timer_);
    timer_.reset();
    if (coordinator_) coordinator_->request_stop();
    coordinator_.reset();
    wanted_.reset();
}

void FullFetch::fail(const std::string& message) {
    // Copied because cancel clears `wanted_`, which must be set on entry. The state is reset
    // before the callback, so the callback may start another item.
    const Item item = *wanted_;
    cancel();
    if (onFailed) onFailed(item, message);
}

void FullFetch::network(bool up) {
    networkUp_ = up;
    // Losing the network fails the wanted item even while it is still settling. Its return just
    // lets later starts through; nothing is retried.
    if (!up && wanted_) fail(std::string(offlineMessage));
}

void FullFetch::begin(const Item& item, std::uint64_t g) {
    // Removing an entry joins its thread, which is brief here: `done` is set as the thread's last
    // step.
    std::erase_if(downloads_, [](const Download& d) { return d.done->load(); });
    std::stop_source coordinator;
    coordinator_ = coordinator;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<FullFetch*> weak = anchor_;
    // The fetcher's own stop (on destruction) and the coordinator's both end it.
    downloads_.push_back({done, std::jthread([this, weak, item, g, coordinator, done, step = fetch](std::stop_token stop) {
                              platform::setCurrentThreadName("fullview.fetch");
                              // The step takes a single token, so both stop sources are funnelled
                              // into this one. It is declared before the callbacks that refer to
                              // it and so outlives them.
                              std::stop_source either;
                              std::stop_callback a(stop, [&] { either.request_stop(); });
                              std::stop_callback b(coordinator.get_token(), [&] { either.request_stop(); });
                              std::optional<Error> error;
                              try {
                                  // `step` is a copy of `fetch` taken at launch, so replacing
                                  // `fetch` later doesn't disturb a running download. An exception
                                  // is turned into an ordinary error.
                                  if (step) error = step(item.path, either.get_token());
                              } catch (const std::exception& e) {
                                  error = Error(e.what());
                              }
                              main_.post([weak, item, g, error] {
                                  if (const auto self = weak.lock()) (*self)->finished(item, g, error);
                              });
                              done->store(true);
                          })});
}

void FullFetch::finished(const Item& item, std::uint64_t g, const std::optional<Error>& error) {
    const bool current = g == generation_;
    // Without an `isOnDisk` check the file is taken to be there.
    const bool onDisk = isOnDisk ? isOnDisk(item.path) : true;
    if (!current) {
        // A stale arrival is still worth showing; a stale failure is not.
        if (onDisk && onArrived) onArrived(item, false);
        return;
    }
    // The file's presence outweighs a reported error: if the download failed or was stopped but
    // the content is on disk, the item still counts as arrived.
    if (!error || onDisk) {
        cancel();
        if (onArrived) onArrived(item, true);
        return;
    }
    if (wanted_) fail(error->what());
}

} // namespace vitrine
