/*
 * Strips control characters from each diagnostic line and sends it to syslog, to standard error
 * or, while a Capture exists, to a list in memory. The functions with fixed wording only build a
 * text and hand it to system() or error(), which choose the destination. They share one
 * process-wide State behind one mutex with setIdentity() and Capture, and syslog is opened by the
 * first line that needs it.
 */
#include "Platform/Log.h"

#include "Platform/Text.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform::log {
namespace {

struct State {
    std::mutex lock;
    std::string identity = "quorvane"; // openlog keeps the pointer: it must live on
    bool opened = false;
    int captures = 0;
    std::vector<Line> captured;
};

// Built on first use, so logging also works from the constructors of other static objects,
// whatever their order.
State& state() {
    static State s;
    return s;
}

// A logged value (a query, a file name) must not break its line apart or
// forge the start of another: line breaks and every other control character
// (C0, DEL, and the UTF-8 encoded C1 controls and line and paragraph
// separators) are shown as one space each.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t length = lineBreakerAt(text, i)) {
            out.push_back(' ');
            // The loop's own ++i covers the last byte: a breaker of three bytes adds 2 here and 1
            // there, leaving one space for the whole sequence.
            i += length - 1;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

int priorityOf(Level level) {
    switch (level) {
    case Level::error: return LOG_ERR;
    case Level::notice: return LOG_NOTICE;
    case Level::info: return LOG_INFO;
    }
    return LOG_NOTICE;
}

} // namespace

void setIdentity(std::string_view identity) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Assigning may free the buffer openlog was given. The lock keeps system() out until the log
    // is closed, and clearing `opened` makes the next line reopen it with the new pointer.
    s.identity = identity;
    ::closelog();
    s.opened = false;
}

void system(std::string_view line, Level level) {
    State& s = state();
    const std::string text = oneLine(line);
    std::lock_guard guard(s.lock);
    if (s.captures > 0) {
        s.captured.push_back({Line::Target::system, text});
        return;
    }
    if (!s.opened) {
        ::openlog(s.identity.c_str(), LOG_PID, LOG_USER);
        s.opened = true;
    }
    ::syslog(priorityOf(level), "%s", text.c_str());
}

void error(std::string_view line) {
    State& s = state();
    std::string text = oneLine(line);
    {
        // The lock covers only the capture check, so a slow standard error does not hold up
        // logging in other threads.
        std::lock_guard guard(s.lock);
        if (s.captures > 0) {
            s.captured.push_back({Line::Target::error, std::move(text)});
            return;
        }
    }
    text.push_back('\n');
    std::size_t done = 0;
    // A write may take only part of the text, so the loop goes on from `done`. An interrupted call
    // is repeated; after another failure the rest of the line is dropped.
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void saveFailed(std::string_view description) {
    system("save failed: " + std::string(description), Level::error);
}

void backupFailed(std::string_view description) {
    system("backup failed: " + std::string(description), Level::error);
}

void show(std::string_view outcome) { system("show: " + std::string(outcome)); }

void hotKeyRegistration(std::string_view label, bool registered) {
    error("mini panel hotkey " + std::string(label) + ": " + (registered ? "registered" : "NOT registered"));
}

void connector(std::string_view message) { error("vitrine-mcp: " + std::string(message)); }

Capture::Capture() {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Captures may nest: only the outermost starts with an empty list, and an inner one also sees
    // the lines kept before it.
    if (s.captures++ == 0) s.captured.clear();
}

Capture::~Capture() {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Writing resumes once the count is back at 0; the kept lines stay until the next outermost
    // Capture clears them.
    --s.captures;
}

std::vector<Line> Capture::lines() const {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.captured;
}

} // namespace platform::log
