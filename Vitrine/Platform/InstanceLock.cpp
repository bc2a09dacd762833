/*
 * Takes the library's lock in the constructor and keeps the descriptor open only on success, since
 * closing it gives the lock up.
 */
#include "Vitrine/Platform/InstanceLock.h"

#include "Platform/Log.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorvane {

std::string InstanceLock::pathFor(const std::string& libraryDirectory) { return libraryDirectory + "/library.lock"; }

InstanceLock::InstanceLock(const std::string& path) {
    std::error_code ec;
    // An error here is not checked, because the open below then fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_CLOEXEC matters: a started program that inherited the descriptor would keep the lock after
    // this one ended.
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.valid()) {
        platform::log::error("instance lock: cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    int result = 0;
    while ((result = ::flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        state_ = State::taken;
    else if (errno == EWOULDBLOCK)
        state_ = State::heldElsewhere;
    else
        platform::log::error("instance lock: cannot lock " + path + ": " + std::strerror(errno));
    if (state_ != State::taken) fd_.reset();
}

} // namespace quorvane
