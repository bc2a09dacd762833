// What tests need to know of processes: whether one still runs, and the
// children of one.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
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

} // namespace testing_support
