// Runs the built connector as a child process over pipes, the way an
// assistant's client does, in a private home folder.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrine::mcp::testing {

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The full path of a program found on PATH, none when it is not there.
std::optional<std::string> findOnPath(const std::string& name);

class McpProcess {
public:
    // HOME and the XDG folders point into `home`; `extraEnv` adds or replaces.
    // `program` is the connector unless another is named (the SDK client).
    McpProcess(const std::string& home, std::vector<std::string> arguments = {},
               std::map<std::string, std::string> extraEnv = {}, std::string program = VITRINE_MCP_PROGRAM);
    ~McpProcess();
    McpProcess(const McpProcess&) = delete;
    McpProcess& operator=(const McpProcess&) = delete;

    // Writes the text and a line feed to the program's input.
    void send(std::string_view text);
    // One line of its output without the LF; none at its end or after the time-out.
    std::optional<std::string> readLine(int timeoutMs = 20000);
    // Sends a request and parses the one answer line.
    nlohmann::json request(const nlohmann::json& message);
    nlohmann::json call(std::string_view line);

    void closeInput();
    void closeOutput();
    // The exit status (or 128 + signal).
    int wait();
    std::string errorText() const;
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string errPath_;
    std::string pending_;
};

} // namespace vitrine::mcp::testing
