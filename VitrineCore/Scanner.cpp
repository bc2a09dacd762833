/*
 * Walks the root folders with several threads and returns the files of known kinds in path order,
 * along with what was skipped and what could not be read. The workers share one stack of pending
 * folders under lock_: each pops a folder, reads it without the lock, then pushes the subfolders
 * it found. The walk ends when the stack is empty and no worker is still reading. Each worker
 * gathers and sorts its own files, and scan merges those lists after the threads have joined.
 */
#include "VitrineCore/Scanner.h"

#include "Platform/Cloud.h"
#include "Platform/Files.h"
#include "Platform/Paths.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>

namespace vitrine {

namespace files = platform::files;

namespace {

// The match is case-sensitive: codeCheck passes lowered names, while readDir passes names as they
// are on disk. A name equal to the suffix matches too.
bool endsWithAny(std::string_view name, const std::vector<std::string_view>& suffixes) {
    for (std::string_view s : suffixes)
        if (name.size() >= s.size() && name.substr(name.size() - s.size()) == s) return true;
    return false;
}

// The tables hold ASCII names only, so ASCII folding is all the matching needs.
void lowerInto(std::string_view in, std::string& out) {
    out.assign(in);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view parentName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // A folder directly below "/" has no named parent, so "/Users" gives an empty name and
    // "/Users/ann/" gives "Users".
    if (slash == std::string_view::npos || slash == 0) return {};
    return fileName(path.substr(0, slash));
}

// The sort in each worker and the merge in scan must use this same order, or the merged list would
// not be sorted.
bool byPath(const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; }

// Here the folder itself counts as well as what lies below it; "/a/bc" is not under "/a/b".
bool isUnder(std::string_view path, const std::vector<std::string>& folders) {
    for (const std::string& f : folders)
        if (path == f || (path.size() > f.size() && path.substr(0, f.size()) == f && path[f.size()] == '/'))
            return true;
    return false;
}

} // namespace

const std::unordered_set<std::string_view>& ScanRules::projectFiles() {
    // Entries must be lower case, because codeCheck lowers a name before looking it up. The views
    // point at string literals, so they stay valid for the whole run.
    static const std::unordered_set<std::string_view> t{
        "package.json",    "composer.json",    "gemfile",         "cargo.toml",     "go.mod",
        "pyproject.toml",  "setup.py",         "requirements.txt", "package.swift", "pom.xml",
        "build.gradle",    "build.gradle.kts", "web.config",      "packages.config", "podfile",
        "pubspec.yaml",    "cmakelists.txt",   "angular.json",    "tsconfig.json",  "webpack.config.js",
        "vite.config.js",  "vite.config.ts",   "next.config.js",  "next.config.ts", "next.config.mjs",
        "gulpfile.js",     "gruntfile.js",     "bower.json",      ".babelrc",       "manage.py",
        "artisan",         "wp-config.php",    "wp-load.php",     "wp-settings.php"};
    return t;
}

const std::vector<std::string_view>& ScanRules::projectSuffix() {
    static const std::vector<std::string_view> t{".csproj", ".sln", ".xcodeproj", ".xcworkspace",
                                                 ".vcxproj", ".fsproj", ".vbproj"};
    return t;
}

const std::unordered_set<std::string_view>& ScanRules::projectDirs() {
    static const std::unordered_set<std::string_view> t{"node_modules", "wp-includes", "wp-admin", "cgi-bin",
                                                        "vendor"};
    return t;
}

const std::unordered_set<std::string_view>& ScanRules::codeExt() {
    // Extensions without the dot and in lower case, as codeCheck cuts them from the lowered name.
    static const std::unordered_set<std::string_view> t{
        "js",  "mjs", "ts",  "tsx",   "jsx",  "cs",  "php", "py",  "rb",   "java", "kt",   "swift",
        "m",   "h",   "c",   "cc",    "cpp",  "go",  "rs",  "css", "less", "scss", "map",  "dll",
        "pdb", "so",  "o",   "class", "jar",  "aspx", "ascx", "cshtml", "vue", "lock"};
    return t;
}

const std::unordered_set<std::string_view>& ScanRules::appDirNames() {
    // Compared with the name as it is on disk, so "Pods" matches and "pods" does not.
    static const std::unordered_set<std::string_view> t{"bower_components", "Pods",          "DerivedData",
                                                        "__pycache__",      "site-packages", "jspm_packages"};
    return t;
}

const std::vector<std::string_view>& ScanRules::appDirSuffix() {
    static const std::vector<std::string_view> t{".xcassets", ".iconset", ".appiconset", ".imageset", ".framework",
                                                 ".bundle",   ".lproj",   ".plugin",     ".appex",    ".kext",
                                                 ".pkg",      ".docset",  ".xcframework"};
    return t;
}

const std::unordered_set<std::string_view>& Scanner::skipDirs() {
    static const std::unordered_set<std::string_view> t{"node_modules", ".git",      "$RECYCLE.BIN",
                                                        ".Trash",       "__MACOSX",  "System Volume Information",
                                                        "Backups.backupdb"};
    return t;
}

const std::vector<std::string_view>& Scanner::skipSuffix() {
    static const std::vector<std::string_view> t{".photoslibrary", ".app", ".lrdata", ".fcpbundle"};
    return t;
}

// What a worker keeps for its whole life, cleared (not freed) per folder.
struct Scanner::Work {
    std::vector<std::byte> buffer;
    std::vector<Entry> entries;
    std::vector<Pending> folders;
    std::vector<Skipped> skipped;
    std::string lower;
    // Stays open after list() so that readDir can ask for the status of entries through it;
    // readDir closes it before returning.
    std::optional<files::Directory> dir;
};

Scanner::Scanner(ScanRules rules) : Scanner(std::move(rules), platform::paths::home()) {}

Scanner::Scanner(ScanRules rules, std::string home) : rules_(std::move(rules)), home_(std::move(home)) {}

// One Scanner runs one scan at a time, since the stack, the root set and the result lists are
// members that are reset here and shared by the workers.
ScanResult Scanner::scan(const std::vector<std::string>& roots, int threads, const std::vector<std::string>& cloudRoots) {
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(lock_);
        // Filled before any worker starts. readDir looks roots up in it without the lock, so it
        // must not change during the walk.
        rootSet_ = std::unordered_set<std::string>(roots.begin(), roots.end());
        skipped_.clear();
        errors_.clear();
        errorCount_ = 0;
        bare_.clear();
        stack_.clear();
        // A root listed twice is walked once. Reversed, so the first root is
        // listed first. A root below an always folder is exempt like any
        // folder there.
        const std::vector<std::string> always(rules_.always.begin(), rules_.always.end());
        std::unordered_set<std::string> seen;
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
            if (rules_.never.contains(*it) || seen.contains(*it)) continue;
            seen.insert(*it);
            stack_.push_back({*it, isUnder(*it, always), isUnder(*it, cloudRoots)});
        }
        // The loop above left these roots out of seen, so the insert succeeds once per path and a
        // repeated root is reported once.
        for (const std::string& r : roots)
            if (rules_.never.contains(r) && seen.insert(r).second) skipped_.push_back({r, Skipped::Reason::never, 0});
    }

    // Zero or a negative count still gives one worker.
    const int n = std::max(1, threads);
    std::vector<std::vector<ScannedFile>> results(static_cast<std::size_t>(n));
    {
        std::vector<std::jthread> pool;
        pool.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) pool.emplace_back([this, &results, i] {
            std::vector<ScannedFile> mine;
            mine.reserve(64000);
            worker(mine);
            // Sorting happens in the worker, outside the lock, so the lists are sorted in
            // parallel.
            std::sort(mine.begin(), mine.end(), byPath);
            std::lock_guard guard(lock_);
            results[static_cast<std::size_t>(i)] = std::move(mine);
        });
    } // joined here

    // Each worker sorted its own list; merging the runs gives path order.
    ScanResult out;
    std::size_t total = 0;
    for (const auto& r : results) total += r.size();
    out.files.reserve(total);
    // Holds the boundaries of the sorted runs within out.files: run k goes from runs[k] to runs[k
    // + 1]. A worker that found nothing adds an empty run, which merges harmlessly.
    std::vector<std::size_t> runs{0};
    for (auto& r : results) {
        std::move(r.begin(), r.end(), std::back_inserter(out.files));
        runs.push_back(out.files.size());
    }
    // Each pass merges neighbouring pairs until one run is left. Three lists give boundaries {0,
    // a, b, c}: the first pass merges the first two into {0, b, c}, the second leaves {0, c}.
    while (runs.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t i = 2; i < runs.size(); i += 2) {
            std::inplace_merge(out.files.begin() + static_cast<std::ptrdiff_t>(runs[i - 2]),
                               out.files.begin() + static_cast<std::ptrdiff_t>(runs[i - 1]),
                               out.files.begin() + static_cast<std::ptrdiff_t>(runs[i]), byPath);
            merged.push_back(runs[i]);
        }
        // An even number of boundaries means an odd number of runs. The last one had no partner,
        // so its end is carried over to the next pass; dropping it would leave its files unmerged.
        if (runs.size() % 2 == 0) merged.push_back(runs.back());
        runs = std::move(merged);
    }
    std::lock_guard guard(lock_);
    out.skipped = skipped_;
    out.dirs = dirCount_;
    out.errors = errors_;
    out.bare = bare_;
    out.errorCount = errorCount_;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

void Scanner::worker(std::vector<ScannedFile>& out) {
    Work w;
    for (;;) {
        Pending next;
        {
            std::unique_lock guard(lock_);
            // An empty stack alone does not mean the end: a worker still reading a folder may push
            // more. Only with active_ at zero can nothing more arrive.
            cond_.wait(guard, [this] { return !stack_.empty() || active_ == 0; });
            if (stack_.empty()) {
                // Wakes the other waiting workers so that they see the end as well.
                cond_.notify_all();
                return;
            }
            next = std::move(stack_.back());
            stack_.pop_back();
            // Raised under the same lock as the pop, so no other worker can find the stack empty
            // and active_ at zero while this folder is still unread.
            ++active_;
        }
        const std::size_t before = out.size();
        w.folders.clear();
        w.skipped.clear();
        const bool ok = readDir(next, w, out);
        {
            std::lock_guard guard(lock_);
            // The subfolders go onto the stack before active_ drops, in one locked step. Otherwise
            // another worker could take the walk for finished and leave early.
            for (auto& f : w.folders) stack_.push_back(std::move(f));
            for (auto& s : w.skipped) skipped_.push_back(std::move(s));
            --active_;
            ++dirCount_;
            progress_.fetch_add(static_cast<std::int64_t>(out.size() - before), std::memory_order_relaxed);
            // A folder that fails partway is listed once as an error, and the files already found
            // in it stay in the result.
            if (!ok) {
                ++errorCount_;
                errors_.push_back(next.path);
            }
        }
        // Several folders may have been added, or this may have been the last one, so every
        // waiting worker has to look again.
        cond_.notify_all();
    }
}

// Collects the names of plain files and directories and leaves the handle open. A false result can
// come with a partial list, which readDir still uses.
bool Scanner::list(const Pending& dir, Work& w) {
    w.entries.clear();
    w.dir.emplace(dir.path);
    if (!w.dir->isOpen()) return false;
    bool ok = true;
    const bool read = w.dir->forEach(w.buffer, [&](const files::DirEntry& e) {
        files::Type type = e.type;
        if (type == files::Type::unknown) {
            // The file system gave no type: ask for it, links not followed.
            const auto st = w.dir->statEntry(e.name);
            if (!st) {
                if (errno != ENOENT) ok = false; // vanished meanwhile: no entry, no error
                return;
            }
            type = st->type;
        }
        if (type != files::Type::file && type != files::Type::directory) return; // links are never followed
        Entry entry;
        entry.name.assign(e.name);
        entry.dir = type == files::Type::directory;
        w.entries.push_back(std::move(entry));
    });
    return read && ok;
}

Scanner::Code Scanner::codeCheck(const std::vector<Entry>& entries) {
    std::int64_t files = 0, code = 0;
    std::string n;
    for (const Entry& e : entries) {
        lowerInto(e.name, n);
        if (e.dir) {
            if (ScanRules::projectDirs().contains(n) || endsWithAny(n, ScanRules::projectSuffix())) return Code::project;
            continue;
        }
        if (ScanRules::projectFiles().contains(n) || endsWithAny(n, ScanRules::projectSuffix())) return Code::project;
        // Hidden files are left out of the counts, but only after the project lookup, because
        // ".babelrc" is one of the project names.
        if (!n.empty() && n[0] == '.') continue;
        ++files;
        if (const auto dot = n.rfind('.'); dot != std::string::npos &&
                                           ScanRules::codeExt().contains(std::string_view(n).substr(dot + 1)))
            ++code;
    }
    // Needs at least five code files and more than half of those counted: 5 of 9 makes a code
    // folder (10 > 9), 5 of 10 does not.
    return code >= 5 && code * 2 > files ? Code::codeFolder : Code::plain;
}

// Lists one folder and sorts its entries into files to index, folders to walk and skip records. It
// touches shared state under the lock only for bare_; the rest goes into w and out, which belong
// to the calling worker.
bool Scanner::readDir(const Pending& dir, Work& w, std::vector<ScannedFile>& out) {
    bool ok = list(dir, w);
    const bool isRoot = rootSet_.contains(dir.path);
    // Only a root that was read without error counts as bare. Links are not listed as entries, so
    // a root holding nothing else counts too.
    if (ok && w.entries.empty() && isRoot) {
        std::lock_guard guard(lock_);
        bare_.insert(dir.path);
    }
    // Avoids "//name" below the root "/", since the full paths are compared as exact strings with
    // the root set and the rules.
    const std::string D = !dir.path.empty() && dir.path.back() == '/' ? dir.path : dir.path + "/";

    bool hasSystem = false;
    for (const Entry& e : w.entries)
        if (e.dir && e.name == "System") hasSystem = true;

    Code code = Code::plain;
    // A root is exempt itself, but the folders below it are checked again one by one unless they
    // are under an always folder.
    if (rules_.code && !dir.always && !isRoot) {
        code = codeCheck(w.entries);
        // Returning before the loop leaves out the whole tree, as no subfolder is pushed. A code
        // folder differs: its own files are only counted, yet its subfolders are still walked.
        if (code == Code::project) {
            w.skipped.push_back({dir.path, Skipped::Reason::codeProject, 0});
            w.dir.reset();
            return ok;
        }
    }

    std::int64_t codeFiles = 0, tinyImages = 0;
    // With a single root no folder below it can be a root, so the path need not be built for the
    // lookup.
    const bool nested = rootSet_.size() > 1;
    for (const Entry& e : w.entries) {
        if (e.dir && nested && rootSet_.contains(D + e.name)) continue; // walked as a root of its own
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.dir) {
            // "Library" is passed over only where it sits beside "System", in "/System", in the
            // home folder or in a folder directly below one named "Users", such as
            // "/Users/ann/Library". Elsewhere it is walked like any other folder.
            if (e.name == "Library" && (hasSystem || dir.path == "/System" || (!home_.empty() && dir.path == home_) ||
                                        parentName(dir.path) == "Users"))
                continue;
            if (skipDirs().contains(e.name) || endsWithAny(e.name, skipSuffix())) continue;
            std::string full = D + e.name;
            // Tested before the always rule, so a folder named in both lists is skipped.
            if (rules_.never.contains(full)) {
                w.skipped.push_back({std::move(full), Skipped::Reason::never, 0});
                continue;
            }
            if (rules_.app && !dir.always &&
                (ScanRules::appDirNames().contains(e.name) || endsWithAny(e.name, ScanRules::appDirSuffix()))) {
                w.skipped.push_back({std::move(full), Skipped::Reason::appParts, 0});
                continue;
            }
            // Once set, the exemption passes to everything below, as the cloud mark does.
            const bool always = dir.always || rules_.always.contains(full);
            w.folders.push_back({std::move(full), always, dir.cloud});
            continue;
        }
        lowerInto(extensionOf(e.name), w.lower);
        if (w.lower.empty() || e.name.find('.') == std::string::npos) continue;
        const auto kind = kinds::forExtension(w.lower);
        if (!kind) continue;
        if (code == Code::codeFolder) {
            ++codeFiles;
            continue;
        }
        // Only files that may be indexed are examined, so a folder of
        // unrelated files costs no status calls.
        const auto st = w.dir->statEntry(e.name);
        if (!st) {
            // As in list(), a file that vanished since the listing is no error; any other failure
            // marks the folder as not fully read.
            if (errno != ENOENT) ok = false;
            continue;
        }
        if (st->type != files::Type::file) continue; // replaced by something else meanwhile
        // An image of 2047 bytes is counted and left out, one of 2048 is indexed. Other kinds are
        // kept at any size.
        if (rules_.tiny && !dir.always && *kind == Kind::image && st->size <= 2047) {
            ++tinyImages;
            continue;
        }
        ScannedFile f;
        f.path = D + e.name;
        f.size = st->size;
        f.mtime = st->mtime;
        // Size and blocks are judged only below a cloud root; elsewhere a file never gets the
        // flag, however few blocks it uses.
        f.flags = dir.cloud && platform::LinuxCloudProvider::isPlaceholder(st->size, st->blocks) ? SF_DATALESS : 0u;
        f.kind = *kind;
        f.fileID = st->id.packed();
        out.push_back(std::move(f));
    }
    // One record per folder carries the count, instead of one record per file.
    if (codeFiles > 0) w.skipped.push_back({dir.path, Skipped::Reason::codeProject, codeFiles});
    if (tinyImages > 0) w.skipped.push_back({dir.path, Skipped::Reason::tinyImages, tinyImages});
    w.dir.reset();
    return ok;
}

} // namespace vitrine
