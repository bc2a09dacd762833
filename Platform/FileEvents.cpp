/*
 * A stream's own thread waits in poll on an inotify descriptor and an eventfd, folds whatever it
 * reads into one pending flag, and posts a single handler call to the main queue once the latency
 * has run out. The same thread keeps the watches current: folders that appear are walked and
 * added, folders that move away are dropped. Two maps mirror each other, descriptor to path and
 * path to descriptor, and have to be changed together; they need no lock because only that thread
 * touches them. The handler sits in a shared Delivery, whose lock and live flag let stop() silence
 * even batches that are already queued.
 */
#include "Platform/FileEvents.h"

#include "Platform/Files.h"
#include "Platform/Log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Everything that changes what a listing or a file's status shows.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                    IN_EXCL_UNLINK;

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace

std::unique_ptr<InotifyStream> InotifyStream::open(const std::vector<std::string>& paths, MainQueue& main,
                                                   Handler onEvents, Options options) {
    // Non-blocking, because readEvents() reads until EAGAIN; a blocking read would hang after the
    // last event.
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return nullptr;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // close() may overwrite errno, which the caller reads to learn why there is no stream.
        const int saved = errno;
        ::close(in);
        errno = saved;
        return nullptr;
    }
    return std::unique_ptr<InotifyStream>(
        new InotifyStream(in, wake, paths, main, std::move(onEvents), std::move(options)));
}

InotifyStream::InotifyStream(int inotifyFd, int wakeFd, std::vector<std::string> paths, MainQueue& main,
                             Handler onEvents, Options options)
    : inotifyFd_(inotifyFd), wakeFd_(wakeFd), roots_(std::move(paths)), main_(main), options_(std::move(options)),
      delivery_(std::make_shared<Delivery>()) {
    delivery_->handler = std::move(onEvents);
    if (!options_.limitLogged) options_.limitLogged = std::make_shared<std::atomic<bool>>(false);
    // Started last: the thread uses the other members at once, and noteLimit() dereferences
    // limitLogged without a null check.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

InotifyStream::~InotifyStream() {
    // The thread has to be finished before the descriptors close, or it could poll a number the
    // process has since reused.
    stop();
    closeFd(inotifyFd_);
    closeFd(wakeFd_);
}

void InotifyStream::stop() {
    std::call_once(stopped_, [&] {
        {
            // Waits for a handler that is running on another thread.
            std::lock_guard guard(delivery_->lock);
            // A posted batch tests this flag under the same lock, so once it is cleared here no
            // batch can start the handler.
            delivery_->live = false;
        }
        thread_.request_stop();
        const std::uint64_t one = 1;
        // The stop request alone does not wake poll(), which may be waiting without a timeout. The
        // request comes first so that the woken thread sees it.
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
        // A thread cannot join itself, so a call from the stream's own thread only requests the
        // stop.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    });
}

void InotifyStream::run(std::stop_token stop) {
    setCurrentThreadName("file.events");
    for (const auto& root : roots_) addTree(root, stop);
    // Changes made during the walk wait in the inotify queue and are read by the loop below.
    ready_ = true;

    bool pending = false;
    auto due = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        int timeout = -1;
        if (pending) {
            // Rounded up, since rounding down would wake poll() early and spin with a zero timeout
            // through the last fraction of a millisecond. A deadline already passed is clamped to
            // 0, because a negative timeout means waiting forever.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (stop.stop_requested()) return;
        if (n < 0 && errno != EINTR) return; // nothing sensible left to wait on
        // readEvents() stands before the pending test so that the queue is drained during a
        // running batch too; otherwise poll() would return at once again and again. Only the first
        // change sets the deadline: with a latency of 5 s, changes at 0 s and 3 s give one call at
        // 5 s, so steady activity cannot put it off.
        if (n > 0 && (fds[0].revents & POLLIN) && readEvents(stop) && !pending) {
            pending = true;
            due = std::chrono::steady_clock::now() + options_.latency;
        }
        if (pending && std::chrono::steady_clock::now() >= due) {
            pending = false;
            deliver();
        }
    }
}

void InotifyStream::deliver() {
    ++batches_;
    // Captures the shared Delivery and not `this`, as the queue may run this after the stream is
    // destroyed.
    main_.post([delivery = delivery_] {
        std::lock_guard guard(delivery->lock);
        if (delivery->live && delivery->handler) delivery->handler();
    });
}

bool InotifyStream::readEvents(std::stop_token stop) {
    alignas(inotify_event) char buffer[64 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed; // EAGAIN: drained
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buffer + at, sizeof ev);
            const char* name = buffer + at + sizeof(inotify_event);
            // Advances before any `continue` below. `len` counts the NUL padding after the name,
            // hence the strnlen where names are used.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
            if (at > n) break;

            // Tested before the lookup: an overflow event belongs to no watch and would be
            // discarded there as unknown.
            if (ev.mask & IN_Q_OVERFLOW) {
                // Events were lost, new folders among them perhaps: walk again
                // (watches already held are handed back unchanged).
                for (const auto& root : roots_) addTree(root, stop);
                changed = true;
                continue;
            }
            const auto it = pathOf_.find(ev.wd);
            if (ev.mask & IN_IGNORED) {
                // The folder is gone or its watch was dropped.
                if (it != pathOf_.end()) {
                    watchOf_.erase(it->second);
                    pathOf_.erase(it);
                    watchCount_ = pathOf_.size();
                }
                continue;
            }
            if (it == pathOf_.end()) continue; // an event queued before its watch was dropped
            changed = true;
            if (options_.onChange) {
                const std::string& folder = it->second;
                options_.onChange(ev.len == 0 ? folder : folder + "/" + std::string(name, strnlen(name, ev.len)), batches_);
            }
            // Files end here, as do events about the watched folder itself, which carry no name.
            // dropTree() gets a copy of the path because it erases the map entry holding it.
            if (!(ev.mask & IN_ISDIR) || ev.len == 0) {
                // A watched root moved away: what it holds is no longer below the path.
                if ((ev.mask & IN_MOVE_SELF) && std::find(roots_.begin(), roots_.end(), it->second) != roots_.end())
                    dropTree(std::string(it->second));
                continue;
            }
            const std::string child = it->second + "/" + std::string(name, strnlen(name, ev.len));
            // A new folder may already have contents, so it is walked, not just watched. A watch
            // follows its folder through a rename, so the old paths are dropped and the new ones
            // added; otherwise events would be reported under the old name.
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) addTree(child, stop);
            else if (ev.mask & IN_MOVED_FROM) dropTree(child);
        }
    }
}

void InotifyStream::addTree(const std::string& root, std::stop_token stop) {
    std::vector<std::string> todo{root};
    std::vector<std::byte> buffer;
    while (!todo.empty() && !stop.stop_requested()) {
        const std::string folder = std::move(todo.back());
        todo.pop_back();
        // The watch is set before the listing: a subfolder made in between shows up in the
        // listing, as an event, or both, and addWatch() accepts the repeat.
        if (!addWatch(folder)) continue;
        files::Directory dir(folder);
        if (!dir.isOpen()) continue;
        dir.forEach(buffer, [&](const files::DirEntry& e) {
            files::Type type = e.type;
            if (type == files::Type::unknown) {
                if (const auto st = dir.statEntry(e.name)) type = st->type;
            }
            if (type == files::Type::directory) todo.push_back(folder + "/" + std::string(e.name));
        });
    }
}

// False when the folder is not watched now (gone, unreadable, the limit, or
// reached a second time through a bind mount); its folders are then skipped.
bool InotifyStream::addWatch(const std::string& path) {
    // True and not false, so that the walk after an overflow goes on below known folders and finds
    // the new ones.
    if (watchOf_.contains(path)) return true;
    if (options_.maxWatches > 0 && pathOf_.size() >= options_.maxWatches) {
        noteLimit();
        return false;
    }
    const int wd = ::inotify_add_watch(inotifyFd_, path.c_str(), watchMask);
    if (wd < 0) {
        if (errno == ENOSPC) noteLimit();
        return false;
    }
    // inotify hands back the existing descriptor for a folder it already watches; the first path
    // is kept.
    if (pathOf_.contains(wd)) return false; // the same folder under another path
    pathOf_.emplace(wd, path);
    watchOf_.emplace(path, wd);
    watchCount_ = pathOf_.size();
    return true;
}

void InotifyStream::dropTree(const std::string& path) {
    // Collected first, because erasing while walking the map would invalidate the iterator. For
    // "/a/b" the range takes in "/a/b/c" but neither "/a/b-old" nor "/a/bc".
    std::vector<int> drop;
    if (const auto it = watchOf_.find(path); it != watchOf_.end()) drop.push_back(it->second);
    // "0" follows "/" in code order: the range is exactly what lies below.
    for (auto it = watchOf_.lower_bound(path + "/"), end = watchOf_.lower_bound(path + "0"); it != end; ++it)
        drop.push_back(it->second);
    for (const int wd : drop) {
        ::inotify_rm_watch(inotifyFd_, wd);
        // Removing a watch queues an IN_IGNORED event; readEvents() later finds no entry for it
        // and passes over it.
        if (const auto it = pathOf_.find(wd); it != pathOf_.end()) {
            watchOf_.erase(it->second);
            pathOf_.erase(it);
        }
    }
    watchCount_ = pathOf_.size();
}

void InotifyStream::noteLimit() {
    // exchange() returns the earlier value, so among streams sharing the flag only the first to
    // get here logs.
    if (options_.limitLogged->exchange(true)) return;
    log::system("Folder watching reached the system's limit of inotify watches (fs.inotify.max_user_watches) at " +
                    std::to_string(pathOf_.size()) +
                    " folders; changes in the folders left over are found by the next full index",
                log::Level::notice);
}

} // namespace platform
