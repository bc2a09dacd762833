#include "Platform/Thumbnailers.h"

#include "Platform/BoundedFile.h"
#include "Platform/ImageIO.h"
#include "Platform/Paths.h"
#include "Platform/Url.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t maxThumbnailerFile = 64 * 1024;
constexpr std::size_t maxThumbnailerFiles = 1000;
constexpr std::size_t maxOutputBytes = 64 * 1024 * 1024;
constexpr char defaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An absolute name as is; a bare name through the search path; a relative
// name with a slash is refused (it would depend on our working folder).
std::optional<std::string> findProgram(const std::string& name, std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    if (name[0] == '/') return isExecutableFile(name) ? std::optional(name) : std::nullopt;
    if (name.find('/') != std::string::npos) return std::nullopt;
    std::size_t at = 0;
    while (at <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', at), searchPath.size());
        const std::string_view dir = searchPath.substr(at, end - at);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = std::string(dir) + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Key-file value escapes: \s \n \t \r \\ (and "\;" kept for lists).
std::string unescapeValue(std::string_view v, bool keepSemicolon) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case ';': out += keepSemicolon ? "\\;" : ";"; break;
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// Exec splits at unquoted blanks; double quotes group, with \" \` \$ and \\ escaped
// inside them. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            inWord = true;
            const char quote = c;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == quote) break;
                if (quote == '"' && exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                word += exec[i];
            }
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

bool usesCode(const std::vector<std::string>& args, char code) {
    for (const auto& a : args)
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            if (a[i] != '%') continue;
            if (a[i + 1] == code) return true;
            ++i; // "%%" and other codes are skipped whole
        }
    return false;
}

// A private folder for one run, removed with whatever the child left in it.
class RunFolder {
public:
    RunFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "quorvane-thumbnail-XXXXXX").string();
        if (ec) pattern = "/tmp/quorvane-thumbnail-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern; // mode 0700
    }
    ~RunFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Runs the command in its own process group, standard streams on /dev/null
// and no other descriptors; true when it exits with status 0 in time. On
// time-out or stop the whole group is killed; the child is always reaped.
bool runChild(const std::vector<std::string>& command, const std::string& folder,
              std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;

    // Waits on the child's pidfd and an eventfd the stop token rings; without
    // pidfds (old kernels) it looks every few milliseconds.
    const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback ring(stop, [&] {
        if (wake.get() >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
        }
    });
    bool exited = false;
    int status = 0;
    while (!stop.stop_requested()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        if (process.get() >= 0 && wake.get() >= 0) {
            pollfd fds[2] = {{process.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            const int r = ::poll(fds, 2, static_cast<int>(std::min<long long>(ms, 60000)));
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                exited = true;
                break;
            }
        } else {
            siginfo_t info{};
            // Looks without reaping, so the group can still be killed below.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The leader is not reaped yet, so its group id still names only its own
    // processes: anything it left behind (or it itself) goes now.
    ::kill(-pid, SIGKILL);
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return exited && r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<Thumbnailer> parseThumbnailer(std::string_view text, std::string name, std::string_view searchPath) {
    std::string tryExec, exec, mimeTypes;
    bool inEntry = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Thumbnailer Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inEntry || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "TryExec") tryExec = unescapeValue(value, false);
        else if (key == "Exec") exec = unescapeValue(value, false);
        else if (key == "MimeType") mimeTypes = unescapeValue(value, true);
    }
    if (!tryExec.empty() && !findProgram(tryExec, searchPath)) return std::nullopt;
    auto words = splitExec(exec);
    if (!words || words->empty()) return std::nullopt;
    const auto program = findProgram(words->front(), searchPath);
    if (!program) return std::nullopt;
    Thumbnailer t;
    t.name = std::move(name);
    t.program = *program;
    t.arguments.assign(words->begin() + 1, words->end());
    t.mimeTypes = splitList(mimeTypes);
    if (!usesCode(t.arguments, 'o') || !(usesCode(t.arguments, 'i') || usesCode(t.arguments, 'u'))) return std::nullopt;
    if (t.mimeTypes.empty()) return std::nullopt;
    return t;
}

std::vector<std::string> thumbnailerCommand(const Thumbnailer& thumbnailer, const std::string& input,
                                            const std::string& output, int size) {
    std::vector<std::string> command{thumbnailer.program};
    for (const std::string& arg : thumbnailer.arguments) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 == arg.size()) {
                out += arg[i];
                continue;
            }
            switch (arg[++i]) {
            case 'i': out += input; break;
            case 'u': out += fileURI(input); break;
            case 'o': out += output; break;
            case 's': out += std::to_string(size); break;
            case '%': out += '%'; break;
            default: break; // codes thumbnailers do not define are dropped
            }
        }
        command.push_back(std::move(out));
    }
    return command;
}

std::vector<std::string> Thumbnailers::systemDataDirs() {
    std::vector<std::string> dirs{paths::dataHome()};
    for (auto& d : paths::dataDirs()) dirs.push_back(std::move(d));
    return dirs;
}

const Thumbnailers& Thumbnailers::shared() {
    static const Thumbnailers service(systemDataDirs());
    return service;
}

Thumbnailers::Thumbnailers(const std::vector<std::string>& dataDirs) : mime_(dataDirs) {
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable != nullptr && *pathVariable != '\0' ? pathVariable : defaultSearchPath;
    std::set<std::string> seen;
    for (const std::string& dir : dataDirs) {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir + "/thumbnailers", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (file.size() > 12 && file.ends_with(".thumbnailer")) names.push_back(file);
            if (names.size() >= maxThumbnailerFiles) break;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            if (!seen.insert(file).second) continue; // hidden by an earlier folder
            const std::string text =
                readWholeFile(dir + "/thumbnailers/" + file, maxThumbnailerFile).value_or(std::string());
            if (auto t = parseThumbnailer(text, file.substr(0, file.size() - 12), searchPath)) {
                for (auto& type : t->mimeTypes) type = mime_.canonical(type);
                thumbnailers_.push_back(std::move(*t));
            }
        }
    }
}

const Thumbnailer* Thumbnailers::thumbnailerFor(std::string_view mimeType) const {
    // Breadth first up the parent types; every file is an octet stream, so
    // that type alone says nothing.
    std::set<std::string> seen;
    std::deque<std::string> queue{mime_.canonical(mimeType)};
    while (!queue.empty() && seen.size() < 64) {
        std::string type = std::move(queue.front());
        queue.pop_front();
        if (type.empty() || type == "application/octet-stream" || !seen.insert(type).second) continue;
        for (const Thumbnailer& t : thumbnailers_)
            if (std::find(t.mimeTypes.begin(), t.mimeTypes.end(), type) != t.mimeTypes.end()) return &t;
        for (auto& p : mime_.parents(type)) queue.push_back(std::move(p));
    }
    return nullptr;
}

std::optional<Image> Thumbnailers::thumbnail(const std::string& path, int size, std::chrono::milliseconds timeout,
                                                 std::stop_token stop) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (size <= 0 || path.empty() || stop.stop_requested()) return std::nullopt;
    // An absolute input never reads as an option of the thumbnailer.
    std::error_code ec;
    const std::string input = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec || input.empty() || input[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    const Thumbnailer* thumbnailer = thumbnailerFor(mime_.typeOf(input));
    if (thumbnailer == nullptr) return std::nullopt;
    const RunFolder folder;
    if (folder.path().empty()) return std::nullopt;
    const std::string output = folder.path() + "/thumbnail.png";
    if (!runChild(thumbnailerCommand(*thumbnailer, input, output, size), folder.path(), deadline, stop)) return std::nullopt;

    // The child owned that folder: a link there is not followed.
    const auto bytes = readWholeFile(output, maxOutputBytes, false);
    if (!bytes || bytes->empty()) return std::nullopt;
    DecodeOptions options;
    options.maxPixelSize = size;
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), options);
}

} // namespace platform
