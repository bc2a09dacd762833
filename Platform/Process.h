// The one way this program starts a child process: an argument vector (never
// a shell), its own process group, standard streams on /dev/null or a pipe,
// no inherited descriptor but those handed over, an optional memory limit and
// working folder, and a wait that ends at the exit, a deadline or a stop
// request, after which the whole group is killed and the child reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A child that could not be started at all; what() names the program and why.
class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChildExit {
    bool timedOut = false; // killed at the time-out
    int status = -1;       // the exit status, 128 + the signal when one ended it
    bool stopped = false;  // killed because a stop was requested
    bool ok() const { return !timedOut && !stopped && status == 0; }
    bool operator==(const ChildExit&) const = default;
};

struct ProcessOptions {
    // argv[0] is an absolute path or a bare name looked up on PATH.
    std::vector<std::string> argv;
    // "NAME=value" entries that replace or add to the inherited environment.
    std::vector<std::string> environment;
    // The child gets `environment` alone, nothing of ours.
    bool clearEnvironment = false;
    // Empty: the caller's working folder.
    std::string workingDirectory;
    // Standard output (and error, when `captureErrors`) into a pipe read by
    // wait(); /dev/null otherwise.
    bool captureOutput = false;
    bool captureErrors = false;
    // Standard error stays ours (for a helper's own messages) instead of /dev/null.
    bool keepStandardError = false;
    std::size_t outputLimit = 64 * 1024;
    // Descriptors of ours the child gets as 3, 4, ... in this order.
    std::vector<int> handOver;
    // The address-space limit (RLIMIT_AS) in bytes; 0 leaves it as it is.
    std::uint64_t addressSpace = 0;
    // Killed when the thread that started it ends.
    bool dieWithParent = false;
    // Processes the child leaves in its group outlive its exit (the programs a
    // desktop launch starts); a time-out or a stop still kills them.
    bool keepGroupAfterExit = false;
};

// A started child. Destroying it kills its group and reaps it, so no child
// outlives its handle as a zombie or a runaway.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    // Throws LaunchError when the program cannot be found or started.
    static Child spawn(const ProcessOptions& options);
    // A child this process forked itself (a fork server's), held the same
    // way from here on: killed with its group and reaped when it goes.
    static Child adopt(int pid);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    int pid() const { return pid_; }
    // Whether it has ended (it stays unreaped until wait() or kill()).
    bool exited() const;
    // Until it exits, `deadline` passes or `stop` is requested, reading the
    // captured output into `output` meanwhile; then the group is killed (on
    // a normal exit too, unless asked to keep it) and the child reaped.
    ChildExit wait(Clock::time_point deadline, std::stop_token stop = {}, std::string* output = nullptr);
    // Kills the whole group and reaps the child.
    void kill();
    // Kills the whole group without waiting; kill() or wait() reaps the
    // child once it has ended.
    void killGroup();

private:
    Child() = default;
    void release();
    // Waits for the child's end; its status.
    int reap();
    int pid_ = -1;
    int pidfd_ = -1; // -1 on kernels without pidfds: waits then look every few milliseconds
    int output_ = -1;
    std::size_t outputLimit_ = 0;
    bool keepGroup_ = false;
};

// spawn() and wait() in one: the child's exit, or a time-out or stop.
ChildExit runProcess(const ProcessOptions& options, std::chrono::milliseconds timeout, std::stop_token stop = {},
                     std::string* output = nullptr);

// The environment of a child that reads untrusted files (the thumbnailers'
// sandbox, the render helper): the system's programs on PATH, `home` as
// HOME, /tmp as TMPDIR, and of ours only the variables named in `kept` that
// are set; nothing that could reach into a library (LD_PRELOAD, GCONV_PATH,
// plug-in paths) or point at the user's session (DISPLAY, the session bus).
std::vector<std::string> clearedEnvironment(const std::string& home, const std::vector<std::string_view>& kept = {});

// An absolute name when it is an executable file; a bare name through the
// PATH-style `searchPath`; nothing else (a relative name with a slash would
// depend on our working folder).
std::optional<std::string> findProgram(const std::string& name, std::string_view searchPath);
// $PATH, or the usual folders when it is unset.
std::string searchPath();

// A fresh folder of mode 0700 under the temporary folder, removed with
// everything in it when the value goes; empty path when it could not be made.
class PrivateFolder {
public:
    explicit PrivateFolder(std::string_view prefix = "quorvane");
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace platform
