// One child process per request, forked from a prepared helper program. The
// helper loads and readies its libraries once while it has a single thread;
// each request then gets a fresh fork in a session of its own (no terminal;
// its standard error comes through the helper, named and bounded) that is
// confined (sandbox::Confinement: a memory limit, reading only the request's
// files and the system's data folders, only the system calls decoders make)
// before it touches the request, answers through a socket of its own, and
// ends. The client kills a child at its time-out or when its request is
// cancelled; whatever a child started is killed when it ends (the helper is
// their subreaper); a crash, a kill or a limit is only that request's
// failure, and a helper that died is started again on the next call.
#pragma once

#include "Platform/Process.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace platform::forkserver {

// The control channel's descriptor number in the helper.
inline constexpr int controlDescriptor = 3;
// Children the helper forks and readies ahead of their requests.
inline constexpr std::size_t spareChildren = 2;

// The answer of one child, written as it is made (a picture needs no copy).
class Reply {
public:
    explicit Reply(int fd) : fd_(fd) {}
    // False once the client is gone; the child may as well stop.
    bool write(std::span<const std::uint8_t> bytes);
    // Marks the answer complete; an answer without it counts as a failure.
    bool finish();

private:
    bool send(const void* data, std::size_t size);
    int fd_;
};

using Handler = std::function<void(std::span<const std::uint8_t> request, Reply& reply)>;
// Run in a child forked ahead of its request, before it waits: work that
// readies the libraries and may start threads (it reads nothing untrusted).
using Warm = std::function<void()>;

// The helper's side: serves the control channel until the client closes it,
// running `handler` in a confined fork per request. Returns the helper's
// exit status. Refuses (status 2) to fork a process that has started threads.
int serve(const Handler& handler, const Warm& warm = {}, int control = controlDescriptor);

struct Call {
    std::vector<std::uint8_t> request;
    // Read by the child besides the system's data folders.
    std::vector<std::string> readable;
    std::uint64_t memory = 0; // address space beyond the helper's own; 0: no limit
    std::chrono::milliseconds timeout{25000};
    std::size_t replyLimit = 64 * 1024 * 1024;
};

enum class Outcome : std::uint8_t {
    answered,   // a complete answer
    failed,     // the child ended without one: a crash, a limit, or its own refusal
    timedOut,   // killed at the time-out
    cancelled,  // killed on a stop request
    unavailable // the helper could not be started
};

struct Result {
    Outcome outcome = Outcome::unavailable;
    std::vector<std::uint8_t> reply;
};

// The program's side. Thread-safe; calls run side by side, each in its own
// child. The helper starts on the first call.
class Client {
public:
    // `helper` names the program and how it starts (its environment, its
    // standard error); the control channel is handed over as descriptor 3.
    explicit Client(ProcessOptions helper);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result call(const Call& call, std::stop_token stop = {});
    // Starts the helper now rather than on the first call.
    void start();

    // The helper's pid, -1 when none runs (for tests that look at its children).
    int helperPid() const;

private:
    struct Helper;
    // The running helper, started anew when there is none or it died.
    std::shared_ptr<Helper> helper();

    ProcessOptions options_;
    mutable std::mutex lock_;
    std::shared_ptr<Helper> helper_;
    std::atomic<std::uint64_t> nextId_{1};
};

} // namespace platform::forkserver
