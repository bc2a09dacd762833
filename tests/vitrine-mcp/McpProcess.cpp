/*
 * Starts a program with pipes on its input and output and its error output in a file, then trades
 * single lines with it. The constructor builds the environment and spawns the child; call() sends
 * one line and waits for one back, so unread output from earlier messages would be taken for the
 * answer. Bytes read beyond the first line feed stay in pending_ for the next readLine. Closing
 * the input tells the child to finish and wait() collects its status; a child not collected that
 * way is killed by the destructor.
 */
#include "McpProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vitrine::mcp::testing {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/vitrine-mcp-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, hence the writable buffer, and creates the
    // folder.
    if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    path_ = base;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty PATH entry would mean the current folder; it is skipped here.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

McpProcess::McpProcess(const std::string& home, std::vector<std::string> arguments,
                       std::map<std::string, std::string> extraEnv, std::string program) {
    // Without this, writing to a child that has exited would kill the whole test program; now the
    // write fails and send() throws. The setting is process-wide and the child inherits it.
    std::signal(SIGPIPE, SIG_IGN);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    env["XDG_DATA_HOME"] = home + "/.local/share";
    env["XDG_CACHE_HOME"] = home + "/.cache";
    // Applied last so that a caller can override even HOME and the XDG folders.
    for (auto& [k, v] : extraEnv) env[k] = v;
    std::vector<std::string> envText;
    for (auto& [k, v] : env) envText.push_back(k + "=" + v);
    // These pointers lead into envText, which must not grow or go away before the spawn. The same
    // holds for argv and arguments.
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);

    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write
    // end of its own input, closing ours would never bring it an end of file. The copies made by
    // dup2 stay open.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The process id and descriptor number keep apart the files of children running at the same
    // time in one home.
    errPath_ = home + "/stderr-" + std::to_string(::getpid()) + "-" + std::to_string(outPipe[0]) + ".txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Returns the error number itself instead of setting errno. It doesn't search PATH, so the
    // program must be given as a path.
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
}

McpProcess::~McpProcess() {
    closeInput();
    closeOutput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void McpProcess::send(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    std::string_view rest(bytes);
    while (!rest.empty()) {
        // A pipe may take just part of a long line, so the loop goes on with the rest.
        ssize_t n = ::write(in_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("write to the connector failed");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> McpProcess::readLine(int timeoutMs) {
    for (;;) {
        // Looks in the buffer first, since one read may have brought several lines.
        if (auto lf = pending_.find('\n'); lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // The time-out applies to each wait for more bytes, not to the call as a whole.
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

nlohmann::json McpProcess::request(const nlohmann::json& message) { return call(message.dump()); }

nlohmann::json McpProcess::call(std::string_view line) {
    send(line);
    auto answer = readLine();
    if (!answer) throw std::runtime_error("no answer to " + std::string(line) + "; stderr: " + errorText());
    return nlohmann::json::parse(*answer);
}

void McpProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void McpProcess::closeOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

int McpProcess::wait() {
    int status = 0;
    if (pid_ <= 0) return -1;
    ::waitpid(pid_, &status, 0);
    // Once collected, the number may be given to another process; -1 keeps the destructor from
    // signalling it.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, a child ended by SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);
}

std::string McpProcess::errorText() const {
    std::ifstream in(errPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace vitrine::mcp::testing
