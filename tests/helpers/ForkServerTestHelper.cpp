// A fork-server helper whose requests misbehave on demand, so the tests of
// time-outs, cancels, crashes and confinement are deterministic. A request is
// text: "pid", "echo:<text>", "hang", "crash", "alloc:<MiB>", "exec",
// "big:<bytes>", "fds" (its open descriptors), "stderr:<text>" (written to
// its standard error), "flood:<bytes>" (as many bytes of lines there), one of
// the attacks of Attacks.h, "on-thread:<attack>" (run on a thread that was
// running before the child was confined) or "leftover" (the pid of a
// process started then). Options: "--starting-thread" first starts a thread
// that ends a little later, as a library finishing its start-up would;
// "--warm-thread" has each child start that thread while it readies itself,
// as a decoder's worker pool does; "--warm-leaves-process" has it start a
// process in a session of its own then. "--in-terminal <request>" runs as
// the program run from a terminal: it hands the request to a fork server of
// this same program and prints "program:<typed or refused> <answer>"
// ("program:no-terminal" where no pseudo-terminal can be made).
#include "Platform/ForkServer.h"
#include "tests/helpers/Attacks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

void say(platform::forkserver::Reply& reply, const std::string& text) {
    reply.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void writeErrors(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One thread that runs attacks for the child's main thread.
class AttackThread {
public:
    AttackThread() : thread_([this] { run(); }) { thread_.detach(); }
    std::string ask(const std::string& request) {
        std::unique_lock lock(lock_);
        job_ = request;
        ready_.notify_all();
        ready_.wait(lock, [&] { return answer_.has_value(); });
        return *std::exchange(answer_, std::nullopt);
    }

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            ready_.wait(lock, [&] { return job_.has_value(); });
            const std::string request = *std::exchange(job_, std::nullopt);
            lock.unlock();
            std::string answer = attacks::attempt(request);
            lock.lock();
            answer_ = std::move(answer);
            ready_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable ready_;
    std::optional<std::string> job_, answer_;
    std::thread thread_;
};

bool warmThread = false;
bool warmLeavesProcess = false;
AttackThread* earlyThread = nullptr;
std::string leftover = "none";

void warm() {
    if (warmThread) earlyThread = new AttackThread;
    if (warmLeavesProcess) leftover = attacks::leaveAProcess(true);
}

void handle(std::span<const std::uint8_t> request, platform::forkserver::Reply& reply) {
    const std::string r(reinterpret_cast<const char*>(request.data()), request.size());
    const auto arg = [&](std::string_view prefix) { return r.substr(prefix.size()); };
    if (r == "pid") return say(reply, std::to_string(::getpid()));
    if (r.starts_with("echo:")) return say(reply, arg("echo:"));
    if (r == "hang")
        for (;;) ::pause();
    if (r == "crash") {
        std::raise(SIGSEGV);
        return;
    }
    if (r.starts_with("alloc:")) {
        const std::size_t bytes = std::stoull(arg("alloc:")) << 20;
        auto* p = static_cast<char*>(std::malloc(bytes));
        if (p == nullptr) return say(reply, "refused");
        std::memset(p, 1, bytes);
        say(reply, p[bytes - 1] == 1 ? "allocated" : "?");
        std::free(p);
        return;
    }
    if (r == "exec") {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv(argv[0], argv);
        return say(reply, "refused");
    }
    if (r.starts_with("big:")) return say(reply, std::string(std::stoull(arg("big:")), 'b'));
    if (r == "fds") {
        std::string names;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(d);
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) names += std::string(e->d_name) + " ";
            ::closedir(d);
        }
        return say(reply, names);
    }
    if (r.starts_with("stderr:")) {
        writeErrors(arg("stderr:"));
        return say(reply, "written");
    }
    if (r.starts_with("flood:")) {
        const std::string line(99, 'f');
        for (std::size_t left = std::stoull(arg("flood:")); left >= 100; left -= 100) writeErrors(line + "\n");
        return say(reply, "written");
    }
    if (r.starts_with("on-thread:")) {
        if (earlyThread == nullptr) earlyThread = new AttackThread; // the child readied nothing ahead
        return say(reply, earlyThread->ask(arg("on-thread:")));
    }
    if (r == "leftover") return say(reply, std::to_string(::getpid()) + " " + leftover);
    if (const std::string answer = attacks::attempt(r); !answer.empty()) return say(reply, answer);
}

// The program started from a terminal (`make run`): a session whose
// controlling terminal, a pseudo-terminal here, is also its standard error.
int inTerminal(const char* self, const std::string& request) {
    // The process we were started as leads its group; a child of it may
    // start a session.
    const pid_t pid = ::fork();
    if (pid != 0) {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    const auto printAndEnd = [](const std::string& out) {
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
        ::_exit(0);
    };
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (::setsid() < 0) ::_exit(1);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) printAndEnd("program:no-terminal");
    const int side = ::open(::ptsname(terminal), O_RDWR); // the session's controlling terminal from here on
    if (side < 0 || ::dup2(side, STDERR_FILENO) < 0) printAndEnd("program:no-terminal");
    // What reaches the terminal is read, so no write to it blocks.
    std::thread([terminal] {
        char chunk[256];
        while (::read(terminal, chunk, sizeof chunk) > 0) {
        }
    }).detach();
    std::string out = "program:" + std::string(attacks::typeInto(STDERR_FILENO) ? "typed " : "refused ");
    platform::ProcessOptions helper;
    helper.argv = {self};
    helper.keepStandardError = true;
    platform::forkserver::Client client(helper);
    platform::forkserver::Call call;
    call.request.assign(request.begin(), request.end());
    const auto answer = client.call(call);
    out.append(answer.reply.begin(), answer.reply.end());
    printAndEnd(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--starting-thread")
            std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }).detach();
        if (args[i] == "--warm-thread") warmThread = true;
        if (args[i] == "--warm-leaves-process") warmLeavesProcess = true;
        if (args[i] == "--in-terminal" && i + 1 < args.size()) return inTerminal(argv[0], args[i + 1]);
    }
    return platform::forkserver::serve(handle, warm);
}
