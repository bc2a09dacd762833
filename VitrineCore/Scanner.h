// The folder scanner: walks the source folders of one index run on a pool of
// threads and returns every indexable file, with the folders it left out by
// the user's skip rules and why.
#pragma once

#include "VitrineCore/Model.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vitrine {

// The user's skip rules.
struct ScanRules {
    bool code = true;  // leave out code projects and mostly-code folders
    bool app = true;   // leave out app parts (asset catalogues, bundles, dependencies)
    bool tiny = true;  // leave out images under 2048 bytes
    std::set<std::string> never;  // folders never scanned
    std::set<std::string> always; // folders exempt from the three rules above, with all below
    bool operator==(const ScanRules&) const = default;

    static const std::unordered_set<std::string_view>& projectFiles();
    static const std::vector<std::string_view>& projectSuffix();
    static const std::unordered_set<std::string_view>& projectDirs();
    static const std::unordered_set<std::string_view>& codeExt();
    static const std::unordered_set<std::string_view>& appDirNames();
    static const std::vector<std::string_view>& appDirSuffix();
};

struct ScannedFile {
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::uint32_t flags = 0; // SF_DATALESS marks an online-only file
    Kind kind = Kind::image;
    std::uint64_t fileID = 0; // platform::files::FileID::packed()
    bool cloud() const { return (flags & SF_DATALESS) != 0; }
    bool operator==(const ScannedFile&) const = default;
};

// One folder the scanner left out, and why.
struct Skipped {
    // Stored in the library's skipped table by their texts: "code", "app",
    // "tiny", "never".
    enum class Reason { codeProject, appParts, tinyImages, never };

    std::string path;
    Reason reason = Reason::never;
    // Indexable files not indexed in that folder; 0 when the whole folder was left out.
    std::int64_t files = 0;
    bool operator==(const Skipped&) const = default;
};

namespace skippedReasons {
inline constexpr std::array<std::pair<Skipped::Reason, std::string_view>, 4> texts{{
    {Skipped::Reason::codeProject, "code"},
    {Skipped::Reason::appParts, "app"},
    {Skipped::Reason::tinyImages, "tiny"},
    {Skipped::Reason::never, "never"},
}};
constexpr std::string_view rawValue(Skipped::Reason r) {
    for (const auto& [reason, text] : texts)
        if (reason == r) return text;
    return {};
}
constexpr std::optional<Skipped::Reason> fromRaw(std::string_view raw) {
    for (const auto& [reason, text] : texts)
        if (text == raw) return reason;
    return std::nullopt;
}
} // namespace skippedReasons

struct ScanResult {
    std::vector<ScannedFile> files; // in path order (bytes)
    std::vector<Skipped> skipped;
    std::int64_t dirs = 0;
    std::vector<std::string> errors; // folders that could not be listed completely
    std::set<std::string> bare;      // roots that listed with nothing in them
    std::int64_t errorCount = 0;
    double seconds = 0;
};

// Serves one scan; made anew for every index run.
class Scanner {
public:
    static const std::unordered_set<std::string_view>& skipDirs();
    static const std::vector<std::string_view>& skipSuffix();

    // `home` is the user's home folder, whose Library folder is not walked;
    // the first form takes it from the environment.
    explicit Scanner(ScanRules rules);
    Scanner(ScanRules rules, std::string home);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Walks the roots on `threads` workers (at least 1) and blocks until done.
    // Files below one of `cloudRoots` that hold data but no allocated blocks
    // are placeholders of an on-demand sync tool and get SF_DATALESS.
    ScanResult scan(const std::vector<std::string>& roots, int threads,
                    const std::vector<std::string>& cloudRoots = {});

    // Files accepted so far; readable from any thread during a scan.
    std::int64_t progress() const { return progress_.load(std::memory_order_relaxed); }
    const ScanRules& rules() const { return rules_; }

private:
    enum class Code { plain, codeFolder, project };
    struct Entry {
        std::string name;
        bool dir = false;
    };
    struct Pending {
        std::string path;
        bool always = false;
        bool cloud = false;
    };
    struct Work; // a worker's reusable buffers

    void worker(std::vector<ScannedFile>& out);
    bool readDir(const Pending& dir, Work& w, std::vector<ScannedFile>& out);
    bool list(const Pending& dir, Work& w);
    static Code codeCheck(const std::vector<Entry>& entries);

    const ScanRules rules_;
    const std::string home_;
    std::unordered_set<std::string> rootSet_;

    std::mutex lock_;
    std::condition_variable cond_;
    std::vector<Pending> stack_;
    std::vector<Skipped> skipped_;
    std::int64_t active_ = 0;
    std::int64_t dirCount_ = 0;
    std::vector<std::string> errors_;
    std::int64_t errorCount_ = 0;
    std::set<std::string> bare_;
    std::atomic<std::int64_t> progress_{0};
};

} // namespace vitrine
