#include "Platform/ForkServer.h"

#include "Platform/Log.h"
#include "Platform/Sandbox.h"
#include "Platform/UniqueFd.h"
#include "Platform/Wire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::forkserver {
namespace {

using Clock = std::chrono::steady_clock;

enum class Op : std::uint8_t { run = 1, kill = 2 };

constexpr std::size_t maxMessage = 128 * 1024;
constexpr std::size_t maxReadable = 64;
constexpr std::size_t maxPathBytes = 4096;
constexpr std::uint32_t maxFrame = 256u << 20;
// A child the client has forgotten ends by itself this long after its time-out.
constexpr unsigned backstopSeconds = 5;

// Threads of this process, from the kernel's status line.
int threadCount() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    std::fclose(f);
    return threads;
}

// Whether this is the process's only thread. A library may finish its
// start-up on a thread of its own that ends soon after (Pango sets up its
// fonts so): such a thread is given a few seconds to end.
bool onlyThread() {
    for (int wait = 0; wait < 500; ++wait) {
        if (threadCount() == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// A child forked ahead of its request, so that a request waits for no fork.
struct Spare {
    pid_t pid = -1;
    UniqueFd channel; // its request comes this way
};

// Reaps every child that has ended, after killing whatever it left in its group.
void reapEnded(std::unordered_map<std::uint64_t, pid_t>& children, std::deque<Spare>& spares) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        const pid_t pid = info.si_pid;
        killGroup(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        std::erase_if(children, [pid](const auto& entry) { return entry.second == pid; });
        std::erase_if(spares, [pid](const Spare& spare) { return spare.pid == pid; });
    }
}

// One message and the descriptor that comes with it; -1 at the end of the channel.
ssize_t receive(int channel, std::vector<std::uint8_t>& buffer, UniqueFd& fd, bool& truncated) {
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * 4)];
    iovec io{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    ssize_t n;
    do n = ::recvmsg(channel, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (!fd.valid()) fd.reset(received);
            else ::close(received);
        }
    }
    truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    return n;
}

bool sendWith(int channel, std::span<const std::uint8_t> bytes, int fd) {
    iovec io{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t sent;
    do sent = ::sendmsg(channel, &msg, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

struct RunMessage {
    std::uint64_t id = 0;
    std::uint32_t timeoutMs = 0;
    std::uint64_t memory = 0;
    std::vector<std::string> readable;
    std::span<const std::uint8_t> request;
};

std::optional<RunMessage> parseRun(wire::Reader& in) {
    RunMessage m;
    const auto id = in.get<std::uint64_t>();
    const auto timeout = in.get<std::uint32_t>();
    const auto memory = in.get<std::uint64_t>();
    const auto count = in.get<std::uint32_t>();
    if (!id || !timeout || !memory || !count || *count > maxReadable) return std::nullopt;
    m.id = *id;
    m.timeoutMs = *timeout;
    m.memory = *memory;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto path = in.text(maxPathBytes);
        if (!path) return std::nullopt;
        m.readable.push_back(std::move(*path));
    }
    m.request = in.rest();
    return m;
}

[[noreturn]] void runChild(const Handler& handler, const RunMessage& m, int reply, sandbox::Confinement& confinement) {
    ::alarm(m.timeoutMs / 1000 + backstopSeconds);
    confinement.apply(m.memory, m.readable);
    Reply out(reply);
    handler(m.request, out);
    out.finish();
    // No exit handlers: the libraries' teardown is wasted work here.
    ::_exit(0);
}

// A spare readies itself, waits for its one request, then runs it.
[[noreturn]] void spareMain(const Handler& handler, const Warm& warm, int channel) {
    if (warm) warm();
    sandbox::Confinement confinement(sandbox::systemDataFolders());
    std::vector<std::uint8_t> buffer(maxMessage);
    UniqueFd reply;
    bool truncated = false;
    const ssize_t n = receive(channel, buffer, reply, truncated);
    if (n <= 0 || truncated || !reply.valid()) ::_exit(0);
    ::close(channel);
    wire::Reader in({buffer.data(), static_cast<std::size_t>(n)});
    const auto run = in.get<Op>() == Op::run ? parseRun(in) : std::nullopt;
    if (!run) ::_exit(0);
    runChild(handler, *run, reply.get(), confinement);
}

} // namespace

bool Reply::send(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Reply::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), maxFrame));
        if (!send(&n, sizeof n) || !send(bytes.data(), n)) return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

bool Reply::finish() {
    const std::uint32_t end = 0;
    return send(&end, sizeof end);
}

int serve(const Handler& handler, const Warm& warm, int control) {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t childSignal, previous;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &previous);
    const UniqueFd ended(::signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!ended.valid()) return 1;
    const pid_t self = ::getpid();
    std::unordered_map<std::uint64_t, pid_t> children;
    std::deque<Spare> spares;
    bool threaded = false;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps a thread of its own once the program has started
    // one; it ends it when told the process is about to confine itself.
    __sanitizer_sandbox_on_notify(nullptr);
#endif

    // A fork copies only this thread: with any other running, the child
    // could inherit a lock held for ever.
    const auto forkChild = [&](const auto& inChild) -> pid_t {
        if (!onlyThread()) {
            std::fputs("render helper: refusing to fork a process with threads\n", stderr);
            threaded = true;
            return -1;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(control);
            ::close(ended.get());
            for (Spare& other : spares) other.channel.reset(); // another child's way in
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            if (::getppid() != self) ::_exit(1);
            inChild();
        }
        if (pid > 0) ::setpgid(pid, pid); // also here, so a kill sent at once finds the group
        return pid;
    };
    const auto makeSpare = [&] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
        UniqueFd mine(pair[0]), theirs(pair[1]);
        const pid_t pid = forkChild([&] {
            mine.reset();
            spareMain(handler, warm, theirs.get());
        });
        if (pid > 0) spares.push_back({pid, std::move(mine)});
    };

    while (spares.size() < spareChildren && !threaded) makeSpare();
    std::vector<std::uint8_t> buffer(maxMessage);
    int status = 0;
    while (!threaded) {
        pollfd fds[2] = {{control, POLLIN, 0}, {ended.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            status = 1;
            break;
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(ended.get(), &info, sizeof info) == sizeof info) {
            }
            reapEnded(children, spares);
        }
        if (fds[0].revents == 0) continue;
        UniqueFd reply;
        bool truncated = false;
        const ssize_t n = receive(control, buffer, reply, truncated);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break; // the client is gone
        const std::span<const std::uint8_t> message(buffer.data(), static_cast<std::size_t>(n));
        wire::Reader in(message);
        const auto op = in.get<Op>();
        if (op == Op::kill) {
            const auto id = in.get<std::uint64_t>();
            if (const auto it = id ? children.find(*id) : children.end(); it != children.end()) killGroup(it->second);
            continue;
        }
        if (op != Op::run || !reply.valid() || truncated) continue;
        const auto run = parseRun(in);
        if (!run) continue;
        pid_t pid = -1;
        if (!spares.empty()) {
            Spare spare = std::move(spares.front());
            spares.pop_front();
            if (sendWith(spare.channel.get(), message, reply.get())) pid = spare.pid;
            else killGroup(spare.pid); // reaped with the others
        }
        if (pid < 0)
            pid = forkChild([&] {
                sandbox::Confinement confinement(sandbox::systemDataFolders());
                runChild(handler, *run, reply.get(), confinement);
            });
        if (pid > 0) children[run->id] = pid;
        reply.reset();
        while (spares.size() < spareChildren && !threaded) makeSpare();
    }
    if (threaded) status = 2;
    for (const Spare& spare : spares) children[0 - static_cast<std::uint64_t>(spare.pid)] = spare.pid;
    for (const auto& [id, pid] : children) {
        killGroup(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return status;
}

// ---- the client ---------------------------------------------------------------------

struct Client::Helper {
    Child child;
    UniqueFd control; // closed first, so the helper ends its children and itself
    std::atomic<bool> broken{false};
    explicit Helper(Child c, UniqueFd fd) : child(std::move(c)), control(std::move(fd)) {}
    ~Helper() { control.reset(); }
};

Client::Client(ProcessOptions helper) : options_(std::move(helper)) {}

Client::~Client() = default;

void Client::start() { (void)helper(); }

int Client::helperPid() const {
    std::lock_guard guard(lock_);
    return helper_ && !helper_->child.exited() ? helper_->child.pid() : -1;
}

std::shared_ptr<Client::Helper> Client::helper() {
    std::lock_guard guard(lock_);
    if (helper_ && !helper_->broken && !helper_->child.exited()) return helper_;
    static std::once_flag landlockNote;
    std::call_once(landlockNote, [] {
        if (sandbox::landlockVersion() == 0)
            log::system("renderers run without Landlock, which this kernel lacks; their memory limit and socket "
                        "filter still hold");
    });
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    UniqueFd mine(pair[0]), theirs(pair[1]);
    ProcessOptions options = options_;
    options.handOver = {theirs.get()};
    try {
        helper_ = std::make_shared<Helper>(Child::spawn(options), std::move(mine));
    } catch (const LaunchError& e) {
        static std::once_flag startNote;
        std::call_once(startNote, [&] { log::system(std::string("render helper: ") + e.what(), log::Level::error); });
        helper_.reset();
    }
    return helper_;
}

Result Client::call(const Call& call, std::stop_token stop) {
    Result result;
    if (stop.stop_requested()) {
        result.outcome = Outcome::cancelled;
        return result;
    }
    const auto deadline = Clock::now() + call.timeout;
    wire::Writer message;
    const std::uint64_t id = nextId_++;
    message.put(Op::run).put(id).put(static_cast<std::uint32_t>(std::max<long long>(call.timeout.count(), 1)));
    message.put(call.memory).put(static_cast<std::uint32_t>(call.readable.size()));
    for (const auto& path : call.readable) message.text(path);
    message.raw(call.request);
    if (message.bytes().size() > maxMessage || call.readable.size() > maxReadable) {
        result.outcome = Outcome::failed;
        return result;
    }

    std::shared_ptr<Helper> helper;
    UniqueFd answer;
    for (int attempt = 0; attempt < 2 && !answer.valid(); ++attempt) {
        helper = this->helper();
        if (!helper) return result; // unavailable
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            result.outcome = Outcome::failed;
            return result;
        }
        UniqueFd mine(pair[0]), theirs(pair[1]);
        ::fcntl(mine.get(), F_SETFL, O_NONBLOCK); // the child's end blocks
        const bool sent = sendWith(helper->control.get(), message.bytes(), theirs.get());
        if (sent) answer = std::move(mine);
        else helper->broken = true; // it died: the next attempt starts another
    }
    if (!answer.valid()) return result;

    const auto killChild = [&] {
        wire::Writer kill;
        kill.put(Op::kill).put(id);
        ::send(helper->control.get(), kill.bytes().data(), kill.bytes().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback ring(stop, [&] {
        const std::uint64_t one = 1;
        if (wake.valid()) [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
    });
    // Frames of a length and its bytes, read straight into the answer; a
    // frame of length 0 ends it.
    std::uint8_t header[4];
    std::size_t headerHave = 0;
    std::size_t payloadLeft = 0;
    for (;;) {
        if (stop.stop_requested()) {
            killChild();
            result.outcome = Outcome::cancelled;
            result.reply.clear();
            return result;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            killChild();
            result.outcome = Outcome::timedOut;
            result.reply.clear();
            return result;
        }
        pollfd fds[2] = {{answer.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int r = ::poll(fds, wake.valid() ? 2 : 1, static_cast<int>(std::min<long long>(ms, 60000)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0 || fds[0].revents == 0) continue;
        ssize_t n;
        if (payloadLeft > 0) {
            n = ::read(answer.get(), result.reply.data() + (result.reply.size() - payloadLeft), payloadLeft);
            if (n > 0) payloadLeft -= static_cast<std::size_t>(n);
        } else {
            n = ::read(answer.get(), header + headerHave, sizeof header - headerHave);
            if (n > 0) headerHave += static_cast<std::size_t>(n);
            if (headerHave == sizeof header) {
                headerHave = 0;
                std::uint32_t length;
                std::memcpy(&length, header, sizeof length);
                if (length == 0) {
                    result.outcome = Outcome::answered;
                    return result;
                }
                if (result.reply.size() + length > call.replyLimit) break;
                result.reply.resize(result.reply.size() + length);
                payloadLeft = length;
            }
        }
        if (n == 0) break; // ended without a complete answer
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    killChild();
    result.outcome = Outcome::failed;
    result.reply.clear();
    return result;
}

} // namespace platform::forkserver
