// A FIFO named like a file a reader expects, and a check that the reader
// returns on it instead of waiting for a writer forever.
#pragma once

#include "Eventually.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace testing_support {

class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_);
    }
    ~Fifo() { ::unlink(path_.c_str()); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    const std::string& path() const { return path_; }

    // Runs `read` on its own thread and gives its result when it returned in
    // time. A reader that blocked on the FIFO is then let go by a writer that
    // opens and closes the other end, so the test fails instead of hanging.
    template <typename Read> auto promptly(Read read, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        auto result = std::async(std::launch::async, std::move(read));
        using Result = decltype(result.get());
        const bool returned = eventually(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
        if (!returned) {
            eventually([&] {
                const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) ::close(writer);
                return result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
            });
            result.get();
            return std::optional<Result>();
        }
        return std::optional<Result>(result.get());
    }

private:
    std::string path_;
};

} // namespace testing_support
