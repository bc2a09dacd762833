#include "VitrineCore/Volumes.h"

#include "Platform/Cloud.h"
#include "Platform/Files.h"
#include "Platform/Paths.h"
#include "Platform/Settings.h"
#include "VitrineCore/Library/Library.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vitrine {

namespace files = platform::files;

namespace {

bool isFolder(const std::string& path, bool followLinks) {
    const auto st = files::status(path, followLinks);
    return st && st->type == files::Type::directory;
}

// Every name in a folder; none when it cannot be listed.
std::vector<std::string> namesIn(const std::string& path) {
    std::vector<std::string> names;
    files::Directory dir(path);
    if (!dir.isOpen()) return names;
    std::vector<std::byte> buffer(64 * 1024);
    dir.forEach(buffer, [&](const files::DirEntry& e) { names.emplace_back(e.name); });
    return names;
}

// Core paths carry no trailing "/".
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string lastComponent(const std::string& path) { return std::string(fileName(path)); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool overlapsAny(const std::string& path, const std::vector<Root>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const Root& r) { return Sources::overlaps(path, r.path); });
}

std::string userName() {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    const char* u = std::getenv("USER");
    return u != nullptr ? u : "";
}

} // namespace

Sources::Places Sources::Places::inHome(const std::string& home) {
    Places p;
    p.home = trimmed(home);
    p.desktop = p.home + "/Desktop";
    p.documents = p.home + "/Documents";
    p.downloads = p.home + "/Downloads";
    p.cloudStorage = p.home + "/CloudStorage";
    return p;
}

Sources::Places Sources::Places::forUser() {
    namespace paths = platform::paths;
    Places p;
    p.home = trimmed(paths::home());
    p.desktop = trimmed(paths::userDir("DESKTOP", "Desktop"));
    p.documents = trimmed(paths::userDir("DOCUMENTS", "Documents"));
    p.downloads = trimmed(paths::userDir("DOWNLOAD", "Downloads"));
    // The same folder the online-only test looks in.
    p.cloudStorage = platform::CloudProvider::cloudStorage();
    if (const std::string user = userName(); !user.empty()) {
        p.volumesDirs.push_back("/media/" + user);
        p.volumesDirs.push_back("/run/media/" + user);
    }
    p.volumesDirs.push_back("/mnt");
    return p;
}

bool Sources::overlaps(std::string_view a, std::string_view b) {
    auto inside = [](std::string_view x, std::string_view folder) {
        return x.size() > folder.size() && startsWith(x, folder) && x[folder.size()] == '/';
    };
    return a == b || inside(a, b) || inside(b, a);
}

Sources::Access Sources::access(const std::string& path) {
    const int err = files::openFolderError(path);
    if (err == 0) return Access::ok;
    if (err == EPERM || err == EACCES) return Access::denied;
    return Access::missing;
}

bool Sources::isBackupFolderName(std::string_view name) {
    // yyyy-mm-dd-hhmmss.(backup|previous|interrupted|inprogress), any case
    constexpr std::string_view shape = "dddd-dd-dd-dddddd.";
    if (name.size() <= shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    std::string rest(name.substr(shape.size()));
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return rest == "backup" || rest == "previous" || rest == "interrupted" || rest == "inprogress";
}

bool Sources::isDuplicateAccountName(std::string_view name) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '(' && name[i + 1] >= '0' && name[i + 1] <= '9') return true;
    return false;
}

bool Sources::isTimeMachine(const std::string& path) {
    if (const auto from = files::mountFrom(path); from && startsWith(*from, timeMachineSource)) return true;
    for (const std::string& name : namesIn(path))
        if (name == backupManifest || isBackupFolderName(name)) return true;
    return false;
}

bool Sources::isInTimeMachine(const std::string& path, const std::vector<std::string>& volumesDirs) {
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        if (rest.substr(0, slash) == backupDB) return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    for (const std::string& dir : volumesDirs) {
        const std::string prefix = trimmed(dir) + "/";
        if (!startsWith(path, prefix)) continue;
        std::string_view after = std::string_view(path).substr(prefix.size());
        while (!after.empty() && after.front() == '/') after.remove_prefix(1);
        const std::string_view part = after.substr(0, after.find('/'));
        if (part.empty()) continue;
        return isTimeMachine(prefix + std::string(part));
    }
    return false;
}

std::vector<Root> Sources::discover(const Places& places, const std::vector<std::string>& volumes,
                                    const std::vector<std::string>& custom) {
    std::vector<Root> roots;
    const std::pair<const std::string*, const char*> homeFolders[] = {
        {&places.desktop, "Desktop"}, {&places.documents, "Documents"}, {&places.downloads, "Downloads"}};
    for (const auto& [path, label] : homeFolders)
        if (!path->empty() && isFolder(*path, true)) roots.push_back({*path, label, RootKind::local});

    if (!places.cloudStorage.empty()) {
        std::vector<std::string> names = namesIn(places.cloudStorage);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!startsWith(name, drivePrefix) || isDuplicateAccountName(name)) continue;
            roots.push_back({places.cloudStorage + "/" + name,
                             std::string(driveLabelPrefix) + name.substr(drivePrefix.size()), RootKind::drive});
        }
    }

    for (const std::string& raw : custom) {
        const std::string path = trimmed(raw);
        if (path.empty() || path[0] != '/') continue;
        if (isInTimeMachine(path, places.volumesDirs)) continue;
        if (overlapsAny(path, roots)) continue;
        if (!isFolder(path, true)) continue;
        roots.push_back({path, lastComponent(path), RootKind::custom});
    }

    std::vector<std::string> sorted;
    for (const std::string& v : volumes)
        if (!v.empty() && v[0] == '/') sorted.push_back(trimmed(v));
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& path : sorted) {
        if (const auto st = files::status(path, false); st && st->type == files::Type::symlink) continue;
        if (overlapsAny(path, roots)) continue;
        if (isTimeMachine(path)) continue;
        if (!isFolder(path, true)) continue;
        roots.push_back({path, lastComponent(path), RootKind::volume});
    }
    return roots;
}

std::vector<Root> Sources::discoverLocal(const Places& places, const std::vector<std::string>& custom) {
    std::vector<std::string> local;
    for (const std::string& c : custom) {
        const bool onVolume = std::any_of(places.volumesDirs.begin(), places.volumesDirs.end(),
                                          [&](const std::string& dir) { return startsWith(c, trimmed(dir) + "/"); });
        if (!onVolume) local.push_back(c);
    }
    return discover(places, {}, local);
}

std::vector<std::string> Sources::availableVolumes(const std::vector<std::string>& volumesDirs,
                                                   const std::vector<std::string>& allowed) {
    std::vector<std::string> out;
    for (const std::string& raw : volumesDirs) {
        const std::string dir = trimmed(raw);
        for (const std::string& name : namesIn(dir)) {
            if (startsWith(name, ".") || name == "GoogleDrive" || startsWith(name, "com.apple.TimeMachine")) continue;
            std::string path = dir + "/" + name;
            if (std::find(allowed.begin(), allowed.end(), path) != allowed.end()) continue;
            if (!isFolder(path, false)) continue; // unreadable, a link, or not a folder
            out.push_back(std::move(path));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::string> Sources::allowedVolumes(const platform::Settings& defaults) {
    return defaults.stringList(allowedVolumesKey).value_or(std::vector<std::string>{});
}

void Sources::setAllowedVolumes(const std::vector<std::string>& paths, platform::Settings& defaults) {
    defaults.setStringList(allowedVolumesKey, paths);
}

void Sources::seedVolumes(Library& library, platform::Settings& defaults) {
    if (defaults.contains(allowedVolumesKey)) return; // even an empty list was a choice
    const std::vector<std::string> paths = library.volumeRoots();
    // Nothing to seed leaves the key unset, so the next start tries again.
    if (!paths.empty()) setAllowedVolumes(paths, defaults);
}

void Sources::dropBackupVolumes(Library& library, platform::Settings& defaults) {
    std::vector<std::string> backups;
    for (const std::string& path : allowedVolumes(defaults))
        if (isTimeMachine(path)) backups.push_back(path);
    if (backups.empty()) return;
    for (const std::string& path : backups) library.forget(path);
    std::vector<std::string> kept = allowedVolumes(defaults);
    std::erase_if(kept, [&](const std::string& p) {
        return std::find(backups.begin(), backups.end(), p) != backups.end();
    });
    setAllowedVolumes(kept, defaults);
}

} // namespace vitrine
