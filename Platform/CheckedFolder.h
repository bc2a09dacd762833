// A folder for the program's temporary files that only this user can reach.
// Before every write and every delete it is checked with lstat: a real
// folder (never a link), owned by this user, closed to everyone else; then
// the work goes through the opened folder, so a name swapped in meanwhile
// is never followed. Files are created with O_EXCL | O_NOFOLLOW.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class CheckedFolder {
public:
    // `path` is the folder itself; its parent must exist.
    explicit CheckedFolder(std::string path);

    // $XDG_RUNTIME_DIR/<name>, else <cache folder>/<name>.
    static std::string defaultPath(std::string_view name);

    const std::string& path() const { return path_; }

    // Makes the folder (0700) when missing and checks it; a folder of ours
    // with looser permissions is closed to 0700. False when it is a link,
    // another user's, not a folder, or cannot be made.
    bool ready() const;

    // Writes `bytes` as the new file `name` (one plain name, no "/"), 0600;
    // a file of that name is replaced. The file's path, or none on any
    // failure (nothing half-written is left).
    std::optional<std::string> write(std::string_view name, std::span<const std::uint8_t> bytes) const;

    // Deletes the entry `name` itself (a link, not what it points to).
    bool erase(std::string_view name) const;

    // Deletes every entry of the folder (links as links; a subfolder only
    // when it is empty); the folder stays. False when it is not ours.
    bool empty() const;

    // Empties the folder, then removes it.
    bool remove() const;

private:
    // The opened, checked folder (O_DIRECTORY | O_NOFOLLOW), or -1.
    int open(bool create) const;

    std::string path_;
};

} // namespace platform
