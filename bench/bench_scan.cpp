// Folder scan and index run over a generated tree of 200,000 files in
// 20,000 folders: the scan alone, the first index run (scan and write, and
// the rows it writes a second beside the goal) and an unchanged re-run,
// beside the time of `find <tree> -type f | wc -l` and, when it is
// installed, of fd's walk of the same tree.
// Usage: bench_scan [parent folder of the tree] (default: the temporary folder).
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int topFolders = 20, foldersPerTop = 999, filesPerFolder = 10;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sparse files: real names, types and sizes, no data to write.
std::int64_t makeTree(const std::string& root) {
    const char* exts[] = {"png", "jpg", "psd", "pdf", "svg", "txt", "ai", "mp4", "indd", "json"};
    std::int64_t made = 0;
    for (int t = 0; t < topFolders; ++t) {
        const std::string top = root + "/Client " + std::to_string(t);
        std::filesystem::create_directories(top);
        for (int f = 0; f < filesPerFolder; ++f) {
            const std::string p = top + "/brief-" + std::to_string(f) + "." + exts[f];
            const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0 && ::ftruncate(fd, 4096 + f) == 0) ++made;
            if (fd >= 0) ::close(fd);
        }
        for (int d = 0; d < foldersPerTop; ++d) {
            const std::string dir = top + "/Project " + std::to_string(d);
            std::filesystem::create_directory(dir);
            for (int f = 0; f < filesPerFolder; ++f) {
                const std::string p = dir + "/asset_" + std::to_string(d * 10 + f) + "_final." + exts[(d + f) % 10];
                const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0 && ::ftruncate(fd, 4096 + f) == 0) ++made;
                if (fd >= 0) ::close(fd);
            }
        }
    }
    return made;
}

// Runs a command with an argument vector and counts the lines it prints, as
// wc -l would; -1 when it cannot run.
std::int64_t countLines(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::int64_t lines = 0;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    ::close(out[0]);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

// The walk of a command over the tree, warmed once: files and seconds.
struct Walk {
    std::int64_t files = -1;
    double seconds = 0;
};
Walk timeWalk(const std::vector<std::string>& args) {
    if (countLines(args) < 0) return {};
    const auto t = std::chrono::steady_clock::now();
    const std::int64_t files = countLines(args);
    return {files, seconds(t)};
}

} // namespace

int main(int argc, char** argv) {
    const std::string parent = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::string pattern = parent + "/quorvane-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    auto t = std::chrono::steady_clock::now();
    const std::int64_t made = makeTree(root);
    std::printf("tree: %lld files in %d folders, made in %.2fs (%s)\n", static_cast<long long>(made),
                topFolders * (foldersPerTop + 1), seconds(t), root.c_str());

    const Walk find = timeWalk({"find", root, "-type", "f"});
    const double findSeconds = find.seconds;
    std::printf("find -type f | wc -l: %lld files in %.3fs (%.0f files/s)\n", static_cast<long long>(find.files),
                findSeconds, static_cast<double>(find.files) / findSeconds);
    // Debian names fd's program fdfind. Everything (-u), with each entry's
    // modification time read as the index reads it: a time point after the
    // tree was made takes every entry.
    char now[32];
    const std::time_t later = std::time(nullptr) + 3600;
    std::tm local{};
    ::localtime_r(&later, &local);
    std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
    Walk fd = timeWalk({"fdfind", "-u", "--changed-before", now, ".", root});
    if (fd.files < 0) fd = timeWalk({"fd", "-u", "--changed-before", now, ".", root});
    if (fd.files >= 0)
        std::printf("fd -u --changed-before <now> | wc -l: %lld entries in %.3fs (%.0f entries/s)\n",
                    static_cast<long long>(fd.files), fd.seconds, static_cast<double>(fd.files) / fd.seconds);
    else
        std::printf("fd: not installed, its comparison is left out\n");

    for (int threads : {1, 8}) {
        vitrine::Scanner scanner{vitrine::ScanRules{}, "/nonexistent"};
        const auto result = scanner.scan({root}, threads);
        const double s = result.seconds;
        std::printf("scan, %d thread%s: %zu indexable files, %lld folders in %.3fs (%.0f files/s, %.2fx find)\n",
                    threads, threads == 1 ? "" : "s", result.files.size(), static_cast<long long>(result.dirs), s,
                    static_cast<double>(result.files.size()) / s, s / findSeconds);
    }

    {
        vitrine::Library library(root + "/.library");
        const std::vector<vitrine::Root> roots{{root, "bench", vitrine::RootKind::custom}};
        for (const char* run : {"first index run", "unchanged re-run"}) {
            vitrine::Scanner scanner{vitrine::ScanRules{}, "/nonexistent-home"};
            const auto t = std::chrono::steady_clock::now();
            const auto stats = library.index(roots, 8, scanner);
            const double call = seconds(t);
            std::printf("%s: %lld files in %.3fs (%.0f files/s, %.2fx find", run, static_cast<long long>(stats.scanned),
                        stats.totalSeconds, static_cast<double>(stats.scanned) / stats.totalSeconds,
                        stats.totalSeconds / findSeconds);
            if (fd.files >= 0) std::printf(", %.2fx fd; goal <= 1.00x fd", stats.totalSeconds / fd.seconds);
            std::printf(")\n  %s\n", stats.description().c_str());
            if (stats.inserted > 0)
                std::printf("  rows written: %.0f rows/s (goal: at least 700,000 rows/s)\n",
                            static_cast<double>(stats.inserted) / stats.writeSeconds);
            std::printf("  whole call with the log folded into the file: %.3fs\n", call);
        }
    }

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
