/*
 * Works out the power state from small text files, read again on each query. state() asks
 * powerSaver() first and goes on to the supply folder only when no power-saver profile is active.
 * The walk over the supplies just gathers flags, which are weighed once it ends. Both steps read
 * through readSmall, where a file that can't be opened gives nullopt and a blank one an empty
 * string.
 */
#include "Platform/Power.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

// A small text file with surrounding white space dropped; sysfs attributes
// and the daemon's state are a few bytes, anything past the bound is ignored.
std::optional<std::string> readSmall(const std::string& path, std::size_t limit = 4096) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(limit, '\0');
    std::size_t got = 0;
    // One read may return less than asked, so this goes on to end of file or the limit. A read
    // error keeps what has arrived and still counts as a result.
    while (got < limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

LinuxPower::LinuxPower(std::string supplies, std::string profileState)
    : supplies_(std::move(supplies)), profileState_(std::move(profileState)) {}

bool LinuxPower::powerSaver() const {
    // The daemon keeps its active profile in the [State] group as Profile=.
    const auto text = readSmall(profileState_, 64 * 1024);
    if (!text) return false;
    bool inState = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.starts_with('[')) {
            // Any other header ends the group, so a Profile key elsewhere is passed over.
            inState = line == "[State]";
            continue;
        }
        if (!inState) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // The first Profile key in the group decides: "Profile = balanced" is trimmed to "Profile"
        // and "balanced" and gives false.
        if (key == "Profile") return value == "power-saver";
    }
    return false;
}

Power::State LinuxPower::state() const {
    if (powerSaver()) return State::lowPower;
    std::error_code ec;
    std::filesystem::directory_iterator it(supplies_, ec);
    if (ec) return State::unknown;
    bool readable = false, mainsOnline = false, discharging = false;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        // A failed step ends the walk, but the flags gathered so far still decide.
        if (ec) break;
        const std::string dir = it->path().string();
        const auto type = readSmall(dir + "/type");
        if (!type) continue;
        // A supply without a scope file counts as the computer's own.
        if (readSmall(dir + "/scope").value_or("") == "Device") continue;
        if (*type == "Mains" || type->starts_with("USB")) {
            if (const auto online = readSmall(dir + "/online")) {
                readable = true;
                if (*online == "1") mainsOnline = true;
            }
        } else if (*type == "Battery") {
            if (const auto status = readSmall(dir + "/status")) {
                readable = true;
                if (*status == "Discharging") discharging = true;
            }
        }
    }
    if (mainsOnline) return State::mains;
    if (discharging) return State::battery;
    // Reached with mains offline and a battery at "Full", say: readable but not discharging, so
    // mains.
    return readable ? State::mains : State::unknown;
}

const Power& Power::system() {
    // Built once, on first use; state() changes no member, so callers can share it.
    static const LinuxPower power;
    return power;
}

} // namespace platform
