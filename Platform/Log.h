// Diagnostic lines: the system log (syslog) and standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

enum class Level { error, notice, info };

// The name the system log shows for this process; "quorvane" until set.
void setIdentity(std::string_view identity);

// Every line is kept one line: line breaks and other control characters in
// it are written as spaces.
// One line to the system log.
void system(std::string_view line, Level level = Level::notice);
// One line on standard error, written with its line feed in one write.
void error(std::string_view line);

// The lines the programs write, worded in one place.
void saveFailed(std::string_view description);   // system log: "save failed: ..."
void backupFailed(std::string_view description); // system log: "backup failed: ..."
void show(std::string_view outcome);             // system log: "show: ..."
// Standard error: "mini panel hotkey <label>: registered" (or "NOT registered").
void hotKeyRegistration(std::string_view label, bool registered);
// Standard error of the connector: "vitrine-mcp: <message>".
void connector(std::string_view message);

struct Line {
    enum class Target { system, error };
    Target target = Target::error;
    std::string text;
    bool operator==(const Line&) const = default;
};

// While one exists, lines are kept here instead of written (for tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Line> lines() const;
};

} // namespace platform::log
