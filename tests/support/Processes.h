// What tests need to know of processes: whether one still runs, the
// children of one, and all it descends to.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A zombie still answers kill(); its state in /proc says it is gone.
inline bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return false;
    char state = '?';
    const int read = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    return read == 1 && state != 'Z' && state != 'X';
}

inline std::vector<int> childrenOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> pids;
    for (int p; in >> p;) pids.push_back(p);
    return pids;
}

// Every process whose chain of parents leads to `pid`, as /proc has them now.
inline std::vector<int> descendantsOf(int pid) {
    std::map<int, int> parents;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const int p = std::atoi(entry.path().filename().c_str());
        std::FILE* f = p > 0 ? std::fopen((entry.path() / "stat").c_str(), "r") : nullptr;
        if (f == nullptr) continue;
        int parent = 0;
        if (std::fscanf(f, "%*d (%*[^)]) %*c %d", &parent) == 1) parents[p] = parent;
        std::fclose(f);
    }
    std::vector<int> found;
    for (const auto& [p, parent] : parents) {
        int up = parent;
        for (int depth = 0; up > 1 && up != pid && depth < 64; ++depth) up = parents.contains(up) ? parents[up] : 0;
        if (up == pid) found.push_back(p);
    }
    return found;
}

} // namespace testing_support
