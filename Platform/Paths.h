// The user's folders after the XDG base-directory and user-dirs rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::paths {

// $HOME, else the password database's home folder.
std::string home();
// $XDG_DATA_HOME, else ~/.local/share.
std::string dataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string cacheHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::string configHome();
// The folders of $XDG_DATA_DIRS that are absolute, in order, else
// /usr/local/share and /usr/share.
std::vector<std::string> dataDirs();
// $XDG_RUNTIME_DIR, else empty.
std::string runtimeDir();

// A user folder named in $XDG_CONFIG_HOME/user-dirs.dirs by its key
// ("DESKTOP", "DOCUMENTS", "DOWNLOAD"), else ~/<fallback>. A file that is
// not a regular one or is larger than userDirsCap counts as missing.
std::string userDir(const std::string& key, const std::string& fallback);
inline constexpr std::int64_t userDirsCap = 64 * 1024;

// Environment-relative values are only honoured when absolute.
std::string envPath(const char* name);

} // namespace platform::paths
