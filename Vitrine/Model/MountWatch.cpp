#include "Vitrine/Model/MountWatch.h"

#include "Platform/Log.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

std::unique_ptr<MountWatch> MountWatch::open(const std::string& table, std::function<void()> onChange) {
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        platform::log::error("mounts: cannot watch " + table + ": " + std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<MountWatch>(new MountWatch(fd, std::move(onChange)));
}

MountWatch::MountWatch(int fd, std::function<void()> onChange)
    : fd_(fd), onChange_(std::move(onChange)), notifier_(new QSocketNotifier(fd, QSocketNotifier::Exception, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &MountWatch::changed);
}

MountWatch::~MountWatch() {
    delete notifier_; // before the descriptor it watches goes
    ::close(fd_);
}

void MountWatch::changed() {
    // Reading the table to its end takes the change in, so the next one is
    // reported afresh.
    std::array<char, 4096> chunk;
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, chunk.data(), chunk.size()) > 0) {
    }
    onChange_();
}

} // namespace quorvane
