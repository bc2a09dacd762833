// The lists of sources and left-out folders that the settings, the sidebar,
// the workspace editor and the grid's menus change, the rules they keep (no
// overlapping sources, no backups), and the short display form of a path.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Cloud.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Volumes.h"

#include <algorithm>
#include <exception>

namespace quorvane {

using vitrine::Sources;

namespace {

bool contains(const Paths& list, const std::string& path) { return std::ranges::find(list, path) != list.end(); }

// Equal to the folder, or below it.
bool inside(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string name(std::string_view path) { return std::string(vitrine::fileName(path)); }

void forgetIgnoringErrors(vitrine::Library& library, const std::string& root) {
    try {
        library.forget(root);
    } catch (const std::exception&) {
        // Its rows go with a later index run.
    }
}

} // namespace

// ---- Left-out folders

void AppModel::addNeverIndex(const std::string& folder) {
    if (contains(stored_.neverIndex, folder)) return;
    Paths always = stored_.alwaysIndex;
    std::erase(always, folder);
    setAlwaysIndex(std::move(always));
    Paths never = stored_.neverIndex;
    never.push_back(folder);
    setNeverIndex(std::move(never));
    if (folder_ && inside(*folder_, folder)) setFolder(std::nullopt);
}

void AppModel::indexAnyway(const vitrine::Skipped& skipped) {
    if (skipped.reason == vitrine::Skipped::Reason::never) {
        Paths never = stored_.neverIndex;
        std::erase(never, skipped.path);
        setNeverIndex(std::move(never));
    } else if (!contains(stored_.alwaysIndex, skipped.path)) {
        Paths always = stored_.alwaysIndex;
        always.push_back(skipped.path);
        setAlwaysIndex(std::move(always));
    }
}

void AppModel::chooseNeverIndex() {
    if (!folderPicker_) return;
    const auto chosen = folderPicker_->chooseFolders(
        "Never Index", "Choose folders to leave out of the library. Their files disappear from the grid; nothing is "
                       "deleted.");
    if (!chosen) return;
    for (const std::string& folder : *chosen) addNeverIndex(folder);
}

void AppModel::chooseFolders(const std::string& prompt, const std::function<void(const Paths&)>& then) {
    if (!folderPicker_) return;
    if (const auto chosen = folderPicker_->chooseFolders(prompt, ""); chosen) then(*chosen);
}

std::string AppModel::skippedID(const vitrine::Skipped& skipped) {
    return std::string(vitrine::skippedReasons::rawValue(skipped.reason)) + skipped.path;
}

// ---- Custom sources

void AppModel::addSources(const OptionalPath& to) {
    if (!folderPicker_) return;
    const auto chosen = folderPicker_->chooseFolders(
        "Add Source", "Choose folders to add to the library. The vitrine reads them; nothing is moved or changed.");
    if (!chosen) return;

    const Sources::Places places = Sources::Places::forUser();
    Paths added = stored_.customSources;
    Paths covered;
    for (const vitrine::Root& root : Sources::discoverLocal(places, {})) covered.push_back(root.path);
    for (std::string& volume : Sources::allowedVolumes(defaults_)) covered.push_back(std::move(volume));
    Paths rejected;
    for (const std::string& folder : *chosen) {
        if (Sources::isInTimeMachine(folder, places.volumesDirs)) {
            rejected.push_back(name(folder) + " (a Time Machine backup)");
            continue;
        }
        // Folders accepted earlier in the same pick count too.
        const auto overlapping = [&](const std::string& path) { return Sources::overlaps(path, folder); };
        std::optional<std::string> clash;
        for (const Paths* list : {&covered, &added})
            if (const auto found = std::ranges::find_if(*list, overlapping); !clash && found != list->end())
                clash = *found;
        if (clash) {
            rejected.push_back(name(folder) + " (overlaps " + name(*clash) + ")");
            continue;
        }
        added.push_back(folder);
    }

    // A workspace of chosen sources shows what was picked, added here or not.
    vitrine::Workspaces spaces = stored_.spaces;
    Paths roots;
    for (const SourceInfo& source : allSources_) roots.push_back(source.path);
    spaces.update(to.value_or(spaces.currentID()), [&](vitrine::Workspace& w) {
        if (w.allSources) return;
        for (const std::string& folder : *chosen) w.setSource(folder, true, roots);
    });
    setSpaces(std::move(spaces));
    if (added != stored_.customSources) setCustomSources(std::move(added));

    if (!rejected.empty() && !to && stored_.spaces.current().allSources) {
        std::string lines;
        for (const std::string& line : rejected) lines += (lines.empty() ? "" : "\n") + line;
        alerts_.message("Not added",
                        "These folders are already covered by a source, or are backups, so they weren't added:\n\n" +
                            lines);
    }
}

void AppModel::removeSource(const std::string& path) {
    Paths custom = stored_.customSources;
    std::erase(custom, path);
    setCustomSources(std::move(custom));
    PathSet off = stored_.disabledRoots;
    off.erase(path);
    setDisabledRoots(std::move(off));
    if (folder_ && inside(*folder_, path)) setFolder(std::nullopt);
    forgetIgnoringErrors(*library_, path);
}

// ---- Volumes

void AppModel::addVolume(const std::string& volume) {
    offMain([volume] { return Sources::isTimeMachine(volume); },
            [this, volume](bool backup) {
                if (backup) {
                    alerts_.message("That's a Time Machine backup",
                                    std::string(vitrine::Brand::name) + " never indexes backups.");
                    return;
                }
                // Read now: the lists may have changed while the test ran.
                Paths inVolume;
                for (const std::string& source : stored_.customSources)
                    if (Sources::overlaps(source, volume)) inVolume.push_back(source);
                if (!inVolume.empty()) {
                    for (const std::string& source : inVolume) forgetIgnoringErrors(*library_, source);
                    Paths custom = stored_.customSources;
                    std::erase_if(custom, [&](const std::string& s) { return contains(inVolume, s); });
                    setCustomSources(std::move(custom));
                }
                Paths allowed = Sources::allowedVolumes(defaults_);
                if (contains(allowed, volume)) return;
                allowed.push_back(volume);
                storeAllowedVolumes(allowed);
            });
}

void AppModel::removeVolume(const std::string& volume) {
    PathSet off = stored_.disabledRoots;
    off.erase(volume);
    setDisabledRoots(std::move(off));
    if (folder_ && inside(*folder_, volume)) setFolder(std::nullopt);
    forgetIgnoringErrors(*library_, volume);
    Paths allowed = Sources::allowedVolumes(defaults_);
    std::erase(allowed, volume);
    storeAllowedVolumes(allowed);
}

Paths AppModel::allowedVolumes() const { return Sources::allowedVolumes(defaults_); }

void AppModel::storeAllowedVolumes(const Paths& volumes) {
    emit allowedVolumesChanging();
    try {
        Sources::setAllowedVolumes(volumes, defaults_);
    } catch (const std::exception& e) {
        platform::log::error(std::string("settings: cannot write the allowed volumes: ") + e.what());
    }
    watchSources();
    reindex();
}

// ---- Display form

std::string AppModel::shortPath(std::string_view path) {
    return shortPath(path, platform::paths::home(), platform::CloudProvider::cloudStorage());
}

std::string AppModel::shortPath(std::string_view path, std::string_view home, std::string_view cloudStorage) {
    const std::string accounts = std::string(cloudStorage) + "/" + std::string(Sources::drivePrefix);
    if (const auto at = path.find(accounts); !cloudStorage.empty() && at != std::string_view::npos) {
        // The rest starts with the account folder's name.
        std::string_view rest = path.substr(at + accounts.size());
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
        return "Drive \u203A " + std::string(rest);
    }
    if (!home.empty() && path == home) return "~";
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

} // namespace quorvane
