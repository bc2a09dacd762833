#include "Vitrine/Platform/QuitSignals.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; a handler may only touch what is lock-free.
std::atomic<int> writeEnd{-1};

extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &byte, 1); // a full pipe already holds a wake-up
        (void)written;
    }
    errno = saved;
}

void handleWith(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals) ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::log::error(std::string("quit signals: no pipe: ") + std::strerror(errno));
        return;
    }
    writeEnd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::received);
    handleWith(onQuitSignal);
}

QuitSignals::~QuitSignals() {
    handleWith(SIG_DFL);
    writeEnd.store(-1);
    delete notifier_;
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void QuitSignals::received() {
    std::array<unsigned char, 64> bytes;
    int signal = 0;
    for (ssize_t got = 0; (got = ::read(pipe_[0], bytes.data(), bytes.size())) > 0;)
        if (signal == 0) signal = bytes[0];
    // Quitting may wait for the last backup; a second signal does not.
    handleWith(SIG_DFL);
    if (!opened_ && signal != 0) {
        // Nothing to save yet: end as the signal asks, at once.
        ::raise(signal);
        return;
    }
    QCoreApplication::quit();
}

} // namespace quorvane
