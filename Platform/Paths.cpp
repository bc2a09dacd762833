/*
 * Finds the user's folders from environment variables, with fixed defaults under home().
 * Single-folder lookups go through envPath(), which treats a relative value as unset, and
 * userDir() also reads the user-dirs file below configHome(). Nothing is cached, so each call sees
 * the environment as it is then, and no folder is created or checked for existence.
 */
#include "Platform/Paths.h"

#include "Platform/BoundedFile.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform::paths {

std::string envPath(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return v;
}

std::string home() {
    std::string h = envPath("HOME");
    if (!h.empty()) return h;
    // The entry lives in storage the C library may reuse, so the name is copied into the returned
    // string at once.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

// `rest` must begin with a slash, as it is appended directly to home().
static std::string orHome(const char* name, const char* rest) {
    std::string v = envPath(name);
    return v.empty() ? home() + rest : v;
}

std::string dataHome() { return orHome("XDG_DATA_HOME", "/.local/share"); }
std::string cacheHome() { return orHome("XDG_CACHE_HOME", "/.cache"); }
std::string configHome() { return orHome("XDG_CONFIG_HOME", "/.config"); }
std::vector<std::string> dataDirs() {
    std::vector<std::string> dirs;
    const char* v = std::getenv("XDG_DATA_DIRS");
    const std::string list = v != nullptr ? v : "";
    std::size_t at = 0;
    while (at <= list.size()) {
        // A last piece without a colon ends at the list's end, and end + 1 then stops the loop.
        // "/a::b:/c" yields /a and /c.
        const std::size_t end = std::min(list.find(':', at), list.size());
        std::string dir = list.substr(at, end - at);
        if (!dir.empty() && dir[0] == '/') dirs.push_back(std::move(dir));
        at = end + 1;
    }
    if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

std::string runtimeDir() { return envPath("XDG_RUNTIME_DIR"); }

std::string userDir(const std::string& key, const std::string& fallback) {
    // Lines look like: XDG_DESKTOP_DIR="$HOME/Desktop"
    const auto text = readWholeFile(configHome() + "/user-dirs.dirs", userDirsCap);
    const std::string_view all = text ? std::string_view(*text) : std::string_view();
    const std::string prefix = "XDG_" + key + "_DIR=";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        const std::string_view line = all.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(prefix)) continue;
        std::string value(line.substr(prefix.size()));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With home /home/u, $HOME/Desktop becomes /home/u/Desktop. Other variables are not
        // expanded.
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        // A user dir equal to home means "not set" in the user-dirs convention.
        if (!value.empty() && value[0] == '/' && value != home() && value != home() + "/") return value;
        // The first line with the key decides; an unusable value there leads to the fallback, not
        // to a later line.
        break;
    }
    return home() + "/" + fallback;
}

} // namespace platform::paths
