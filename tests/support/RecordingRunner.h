// A process runner that starts nothing and records every argument vector it
// was asked to run, from any thread.
#pragma once

#include "Platform/Launcher.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class RecordingRunner final : public platform::ProcessRunner {
public:
    platform::ChildExit run(const std::vector<std::string>& argv, std::chrono::milliseconds, std::string*) override {
        std::lock_guard g(lock_);
        calls_.push_back(argv);
        return {false, 0};
    }
    std::vector<std::vector<std::string>> taken() {
        std::lock_guard g(lock_);
        return calls_;
    }

private:
    std::mutex lock_;
    std::vector<std::vector<std::string>> calls_;
};

} // namespace testing_support
