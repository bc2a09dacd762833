// Every open and read of a file in one folder, by any process: our own
// readers, libraries opening by name, render processes and thumbnailer
// children alike; and, when asked for, every file renamed into it (a whole
// file written anew: ask for IN_CREATE too, as the temporary files keep the
// kernel from folding one rename into the one before). On inotify.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

namespace testing_support {

class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder, std::uint32_t events = IN_OPEN | IN_ACCESS)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), events) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Whether the kernel dropped events: what take() gave may be short.
    bool overflowed() const { return overflowed_; }

    struct Seen {
        int opens = 0;
        int reads = 0;
        int movedIn = 0;
    };
    // What happened since the last call, by file name.
    std::map<std::string, Seen> take() {
        std::map<std::string, Seen> seen;
        if (fd_ < 0) return seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
                if (e->len > 0 && (e->mask & IN_ISDIR) == 0) {
                    Seen& s = seen[e->name];
                    if (e->mask & IN_OPEN) ++s.opens;
                    if (e->mask & IN_ACCESS) ++s.reads;
                    if (e->mask & IN_MOVED_TO) ++s.movedIn;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

private:
    int fd_;
    bool overflowed_ = false;
};

} // namespace testing_support
