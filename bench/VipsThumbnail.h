// Runs libvips' own vipsthumbnail command as the yardstick beside our decoders:
// `processes` commands at once, each over `filesPerCommand` copies of a file.
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Starts a batch of child processes per iteration and waits for them all, so an iteration lasts as
// long as its slowest command. The argument list is built once and shared by every child.
extern char** environ;

namespace bench {

inline void runVipsthumbnail(benchmark::State& state, const std::string& path, const std::filesystem::path& outFolder,
                             int side, int processes, int filesPerCommand) {
    std::filesystem::create_directories(outFolder);
    std::vector<std::string> args = {"vipsthumbnail", "-s", std::to_string(side), "-o", (outFolder / "%s.jpg").string()};
    for (int i = 0; i < filesPerCommand; ++i) args.push_back(path);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not grow or change from here on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::int64_t pictures = 0;
    for (auto _ : state) {
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0) {
                state.SkipWithError("vipsthumbnail not found (package libvips-tools)");
                // Leaves only the spawning loop; children already started are still waited for
                // below.
                break;
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vipsthumbnail failed");
        }
        pictures += static_cast<std::int64_t>(processes) * filesPerCommand;
    }
    // The work happens in child processes, whose processor time is not counted here, so the rate
    // is meaningful only for a benchmark registered with real time.
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

} // namespace bench
