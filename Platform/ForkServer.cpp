#include "Platform/ForkServer.h"

#include "Platform/Log.h"
#include "Platform/Sandbox.h"
#include "Platform/UniqueFd.h"
#include "Platform/Wire.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace platform::forkserver {
namespace {

using Clock = std::chrono::steady_clock;

enum class Op : std::uint8_t { run = 1, kill = 2 };

constexpr std::size_t maxMessage = 128 * 1024;
constexpr std::size_t maxReadable = 64;
constexpr std::size_t maxPathBytes = 4096;
constexpr std::uint32_t maxFrame = 256u << 20;
// A child the client has forgotten is killed this long after its time-out.
constexpr std::chrono::seconds backstop{5};
// A thread a library leaves running at start-up is given this long to end.
constexpr std::chrono::seconds threadGrace{5};
// Of one child's standard error, what is passed on; lines are cut at maxErrorLine.
constexpr std::size_t maxForwardedErrors = 64 * 1024;
constexpr std::size_t maxErrorLine = 1024;
// Rounds of ending what children left behind, each a generation deeper.
constexpr int maxOrphanRounds = 64;
// How long a helper whose client goes may take to end its children.
constexpr std::chrono::seconds helperEndGrace{2};

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL // Linux 6.9: a pidfd of one thread
#endif

// The other threads of this process; nothing when that cannot be known.
std::optional<std::vector<pid_t>> otherThreads() {
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return std::nullopt;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    std::vector<pid_t> tids;
    while (const dirent* e = ::readdir(d))
        if (const pid_t tid = std::atoi(e->d_name); tid > 0 && tid != self) tids.push_back(tid);
    ::closedir(d);
    return tids;
}

// Whether this is the process's only thread. A library may finish its
// start-up on a thread of its own that ends soon after (Pango sets up its
// fonts so): such a thread is waited for, on a pidfd of the thread where the
// kernel has them, else by looking again every few milliseconds.
bool onlyThread() {
    const auto deadline = Clock::now() + threadGrace;
    for (;;) {
        const auto others = otherThreads();
        if (!others) return false;
        if (others->empty()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const UniqueFd thread(static_cast<int>(::syscall(SYS_pidfd_open, others->front(), PIDFD_THREAD)));
        if (thread.valid()) {
            pollfd p{thread.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else if (errno != ESRCH) { // ESRCH: it has ended already
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
    }
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A child's standard error, passed on to ours line by line, each line named
// with the child's pid and its control characters written out as \xNN, up to
// a bound; the rest is dropped. A child never holds the terminal the program
// may run in, where it could type commands (TIOCSTI) or send escape sequences.
class ErrorRelay {
public:
    ErrorRelay() = default;
    ErrorRelay(UniqueFd pipe, pid_t pid) : pipe_(std::move(pipe)), pid_(pid) {}

    int fd() const { return pipe_.get(); }
    // Passes on what the pipe holds now, a bounded amount at a time so that
    // a child writing without end keeps the helper from nothing else.
    void pump() {
        char chunk[4096];
        for (int reads = 0; reads < 16 && pipe_.valid(); ++reads) {
            const ssize_t n = ::read(pipe_.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                pipe_.reset();
                return;
            }
            for (ssize_t i = 0; i < n; ++i) take(chunk[i]);
        }
    }
    // Passes on the rest, once the child has ended.
    void finish() {
        pump();
        pipe_.reset();
        if (!line_.empty()) emit();
    }

private:
    void take(char c) {
        if (c == '\n') return emit();
        if (line_.size() >= maxErrorLine) emit();
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t' || (byte >= 0x20 && byte < 0x7f)) {
            line_ += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line_ += escaped;
        }
    }
    void emit() {
        const std::string name = std::string(program_invocation_short_name) + "[" + std::to_string(pid_) + "]: ";
        if (forwarded_ < maxForwardedErrors) {
            const std::string out = name + line_ + "\n";
            forwarded_ += out.size();
            writeAll(STDERR_FILENO, out);
        } else if (!dropped_) {
            dropped_ = true;
            writeAll(STDERR_FILENO, name + "(further messages dropped)\n");
        }
        line_.clear();
    }

    UniqueFd pipe_;
    pid_t pid_ = -1;
    std::string line_;
    std::size_t forwarded_ = 0;
    bool dropped_ = false;
};

// A child of the helper and its standard error.
struct Worker {
    Child process;
    ErrorRelay errors;
    // When it is killed whatever the client does; none while it waits.
    std::optional<Clock::time_point> deadline;
};

// Kills whatever the child left in its session, reaps it and passes on its
// last messages.
void end(Worker& worker) {
    worker.process.kill();
    worker.errors.finish();
}

// A child forked ahead of its request, so that a request waits for no fork.
struct Spare {
    Worker worker;
    UniqueFd channel; // its request comes this way
};

// Ends and drops those of `workers` whose process has exited.
template <typename Workers, typename WorkerOf> void endExited(Workers& workers, const WorkerOf& workerOf) {
    for (auto it = workers.begin(); it != workers.end();) {
        Worker& worker = workerOf(*it);
        if (!worker.process.exited()) {
            ++it;
            continue;
        }
        end(worker);
        it = workers.erase(it);
    }
}

// The pids of this process's children, the orphans handed to it included.
std::vector<pid_t> ourChildren() {
    std::vector<pid_t> pids;
    const std::string self = std::to_string(::getpid());
    std::FILE* f = std::fopen(("/proc/self/task/" + self + "/children").c_str(), "re");
    if (f == nullptr) return pids;
    for (int pid; std::fscanf(f, "%d", &pid) == 1;) pids.push_back(pid);
    std::fclose(f);
    return pids;
}

// Kills and reaps what children left behind. As the subreaper the helper is
// handed every process a child started once that process's parent is gone,
// so one that left the child's session (setsid) and so its group kill ends
// here too, and what it started in turn on the next round.
template <typename Known> void endOrphans(const Known& known) {
    for (int round = 0; round < maxOrphanRounds; ++round) {
        bool found = false;
        for (const pid_t pid : ourChildren())
            if (!known(pid)) {
                Child::adopt(pid).kill();
                found = true;
            }
        if (!found) return;
    }
}

// Closes every descriptor above standard error but `keep`.
void keepOnly(int keep) {
    const auto closeRange = [](unsigned first, unsigned last) {
        if (first > last || ::syscall(SYS_close_range, first, last, 0) == 0) return;
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const unsigned top = static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur, 1u << 20));
        for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
    };
    closeRange(3, static_cast<unsigned>(keep) - 1);
    closeRange(static_cast<unsigned>(keep) + 1, ~0u);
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
    // A limit the kernel offers that did not hold would leave a renderer free
    // on a hostile file: no answer, rather.
    if (!confinement.apply(m.memory, m.readable).complete) {
        std::fputs("the sandbox did not hold; the request is refused\n", stderr);
        ::_exit(3);
    }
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
    const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!ended.valid() || !null.valid()) return 1;
    // What a child starts comes to us when its parent ends, not to init, so
    // nothing a render started outlives it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    const pid_t self = ::getpid();
    std::unordered_map<std::uint64_t, Worker> running;
    std::deque<Spare> spares;
    bool threaded = false;
    // Threads a spare starts while it readies itself must come under its
    // confinement; where the kernel cannot hold running threads, spares only
    // wait, and each request readies what it uses.
    const Warm ahead = sandbox::holdsRunningThreads() ? warm : Warm{};
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps a thread of its own once the program has started
    // one; it ends it when told the process is about to confine itself.
    __sanitizer_sandbox_on_notify(nullptr);
#endif
    const auto known = [&](pid_t pid) {
        const auto runs = [&](const auto& entry) { return entry.second.process.pid() == pid; };
        const auto waits = [&](const Spare& spare) { return spare.worker.process.pid() == pid; };
        return std::any_of(running.begin(), running.end(), runs) || std::any_of(spares.begin(), spares.end(), waits);
    };

    // A child that keeps only `keep` of our descriptors. A fork copies only
    // this thread: with any other running, the child could inherit a lock
    // held for ever.
    const auto forkChild = [&](int keep, const auto& inChild) -> std::optional<Worker> {
        if (!onlyThread()) {
            std::fputs("render helper: refusing to fork a process with threads\n", stderr);
            threaded = true;
            return std::nullopt;
        }
        int errors[2] = {-1, -1};
        const bool piped = ::pipe2(errors, O_CLOEXEC) == 0;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Standard input and output on /dev/null and standard error into
            // the pipe, whatever the helper was given (a terminal, maybe).
            ::dup2(null.get(), STDIN_FILENO);
            ::dup2(null.get(), STDOUT_FILENO);
            ::dup2(piped ? errors[1] : null.get(), STDERR_FILENO);
            if (keep <= STDERR_FILENO) ::_exit(1);
            keepOnly(keep); // the control channel and other children's ways in among them
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            // A session of its own: no controlling terminal, and a group that
            // the kill of its request reaches whole.
            if (::setsid() < 0) ::_exit(1);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            if (::getppid() != self) ::_exit(1);
            inChild();
        }
        if (piped) ::close(errors[1]);
        UniqueFd readEnd(piped ? errors[0] : -1);
        if (pid < 0) return std::nullopt;
        if (readEnd.valid()) ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
        return Worker{Child::adopt(pid), ErrorRelay(std::move(readEnd), pid), std::nullopt};
    };
    const auto makeSpare = [&] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
        UniqueFd mine(pair[0]), theirs(pair[1]);
        auto worker = forkChild(theirs.get(), [&] { spareMain(handler, ahead, theirs.get()); });
        if (worker) spares.push_back({std::move(*worker), std::move(mine)});
    };
    const auto endEnded = [&] {
        endExited(running, [](auto& entry) -> Worker& { return entry.second; });
        endExited(spares, [](Spare& spare) -> Worker& { return spare.worker; });
        endOrphans(known);
    };

    while (spares.size() < spareChildren && !threaded) makeSpare();
    std::vector<std::uint8_t> buffer(maxMessage);
    std::vector<pollfd> fds;
    std::vector<ErrorRelay*> relays;
    int status = 0;
    while (!threaded) {
        fds = {{control, POLLIN, 0}, {ended.get(), POLLIN, 0}};
        relays.clear();
        const auto watch = [&](ErrorRelay& relay) {
            if (relay.fd() < 0) return;
            fds.push_back({relay.fd(), POLLIN, 0});
            relays.push_back(&relay);
        };
        std::optional<Clock::time_point> next;
        for (auto& [id, worker] : running) {
            watch(worker.errors);
            if (worker.deadline && (!next || *worker.deadline < *next)) next = worker.deadline;
        }
        for (Spare& spare : spares) watch(spare.worker.errors);
        const auto wait = next ? std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count() : -1;
        if (::poll(fds.data(), fds.size(), next ? static_cast<int>(std::clamp<long long>(wait, 0, 60000)) : -1) < 0) {
            if (errno == EINTR) continue;
            status = 1;
            break;
        }
        for (auto& [id, worker] : running)
            if (worker.deadline && *worker.deadline <= Clock::now()) {
                worker.process.killGroup(); // ended once it has exited
                worker.deadline.reset();
            }
        for (std::size_t i = 0; i < relays.size(); ++i)
            if (fds[2 + i].revents != 0) relays[i]->pump();
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(ended.get(), &info, sizeof info) == sizeof info) {
            }
            endEnded();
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
            // Ended (and reaped) once it has exited: an exit may take a while.
            const auto id = in.get<std::uint64_t>();
            if (const auto it = id ? running.find(*id) : running.end(); it != running.end())
                it->second.process.killGroup();
            continue;
        }
        if (op != Op::run || !reply.valid() || truncated) continue;
        const auto run = parseRun(in);
        if (!run) continue;
        std::optional<Worker> worker;
        if (!spares.empty()) {
            Spare spare = std::move(spares.front());
            spares.pop_front();
            if (sendWith(spare.channel.get(), message, reply.get())) worker = std::move(spare.worker);
            else end(spare.worker);
        }
        if (!worker)
            worker = forkChild(reply.get(), [&] {
                sandbox::Confinement confinement(sandbox::systemDataFolders());
                runChild(handler, *run, reply.get(), confinement);
            });
        if (worker) {
            worker->deadline = Clock::now() + std::chrono::milliseconds(run->timeoutMs) + backstop;
            running.emplace(run->id, std::move(*worker));
        }
        reply.reset();
        while (spares.size() < spareChildren && !threaded) makeSpare();
    }
    if (threaded) status = 2;
    for (Spare& spare : spares) end(spare.worker);
    for (auto& [id, worker] : running) end(worker);
    spares.clear();
    running.clear();
    endOrphans([](pid_t) { return false; });
    return status;
}

// ---- the client ---------------------------------------------------------------------

struct Client::Helper {
    Child child;
    UniqueFd control; // closed first, so the helper ends its children and itself
    std::atomic<bool> broken{false};
    explicit Helper(Child c, UniqueFd fd) : child(std::move(c)), control(std::move(fd)) {}
    // It is given a moment to end its children and what they left (killed
    // at once, it would leave those to init); then it is killed.
    ~Helper() {
        control.reset();
        child.wait(Clock::now() + helperEndGrace);
    }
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
            log::system("renderers run without Landlock, which this kernel lacks; their memory limit and system-call "
                        "filter still hold");
        else if (!sandbox::holdsRunningThreads())
            log::system("renderers ready their libraries for each request: this kernel's Landlock cannot hold "
                        "threads started before it");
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
