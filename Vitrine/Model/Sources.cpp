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
    // The slash test keeps siblings apart: under "/a/b", "/a/b/c" counts and "/a/bc" doesn't. The
    // size is compared first, so path[folder.size()] exists when it is read.
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string name(std::string_view path) { return std::string(vitrine::fileName(path)); }

// A failed forget mustn't stop its callers halfway: removeVolume still has to store its shorter
// list afterwards, and addVolume still has to drop the overlapping sources.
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
    if (contains(indexing_.neverIndex_, folder)) return;
    // Taken off the always list before it goes on the never list, so the folder isn't on both,
    // even between the two setters.
    Paths always = indexing_.alwaysIndex_;
    std::erase(always, folder);
    indexing_.setAlwaysIndex(std::move(always));
    Paths never = indexing_.neverIndex_;
    never.push_back(folder);
    indexing_.setNeverIndex(std::move(never));
    if (filters_.folder_ && inside(*filters_.folder_, folder)) filters_.setFolder(std::nullopt);
}

void AppModel::indexAnyway(const vitrine::Skipped& skipped) {
    // A folder skipped by the never list only needs its entry taken off; any other reason gets an
    // entry on the always list, once. The erase compares whole paths, so skipped.path has to be
    // the entry itself.
    if (skipped.reason == vitrine::Skipped::Reason::never) {
        Paths never = indexing_.neverIndex_;
        std::erase(never, skipped.path);
        indexing_.setNeverIndex(std::move(never));
    } else if (!contains(indexing_.alwaysIndex_, skipped.path)) {
        Paths always = indexing_.alwaysIndex_;
        always.push_back(skipped.path);
        indexing_.setAlwaysIndex(std::move(always));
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
    // The reason is part of the ID, so one path skipped for two reasons gives two IDs.
    return std::string(vitrine::skippedReasons::rawValue(skipped.reason)) + skipped.path;
}

// ---- Custom sources

void AppModel::addSources(const OptionalPath& to) {
    if (!folderPicker_) return;
    const auto chosen = folderPicker_->chooseFolders(
        "Add Source", "Choose folders to add to the library. The vitrine reads them; nothing is moved or changed.");
    if (!chosen) return;

    const Sources::Places places = Sources::Places::forUser();
    Paths added = indexing_.customSources_;
    Paths covered;
    // discoverLocal gets an empty custom list because the custom sources are already in `added`:
    // the loop below only compares against `covered`, but may extend `added`.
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
        // The first match is kept, covered places before custom sources, and named in the message.
        // With A and B picked, B overlapping A and nothing else in the way, A is added and B is
        // refused as "overlaps A".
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
    vitrine::Workspaces spaces = scope_.spaces_;
    Paths roots;
    for (const SourceInfo& source : counts_.allSources_) roots.push_back(source.path);
    // Rejected folders are switched on too, since one that overlaps a known source can still be
    // chosen for a workspace. Without `to` the current workspace is changed; one that shows all
    // sources is left as it is.
    spaces.update(to.value_or(spaces.currentID()), [&](vitrine::Workspace& w) {
        if (w.allSources) return;
        for (const std::string& folder : *chosen) w.setSource(folder, true, roots);
    });
    scope_.setSpaces(std::move(spaces));
    if (added != indexing_.customSources_) indexing_.setCustomSources(std::move(added));

    // Reported only when no workspace was named and the current one shows all sources: in a
    // workspace of chosen sources even a rejected folder was switched on above.
    if (!rejected.empty() && !to && scope_.spaces_.current().allSources) {
        std::string lines;
        for (const std::string& line : rejected) lines += (lines.empty() ? "" : "\n") + line;
        alerts_.message("Not added",
                        "These folders are already covered by a source, or are backups, so they weren't added:\n\n" +
                            lines);
    }
}

void AppModel::removeSource(const std::string& path) {
    Paths custom = indexing_.customSources_;
    std::erase(custom, path);
    indexing_.setCustomSources(std::move(custom));
    // addSources doesn't touch the disabled set, so an entry left here would still be there if the
    // same path were added again.
    PathSet off = scope_.disabledRoots_;
    off.erase(path);
    scope_.setDisabledRoots(std::move(off));
    if (filters_.folder_ && inside(*filters_.folder_, path)) filters_.setFolder(std::nullopt);
    forgetIgnoringErrors(*library_, path);
}

// ---- Volumes

void AppModel::addVolume(const std::string& volume) {
    // The backup test runs off the main thread and the rest follows with its result. Both lambdas
    // hold their own copy of the volume, as the caller's string may be gone by then.
    offMain([volume] { return Sources::isTimeMachine(volume); },
            [this, volume](bool backup) {
                if (backup) {
                    alerts_.message("That's a Time Machine backup",
                                    std::string(vitrine::Brand::name) + " never indexes backups.");
                    return;
                }
                // Read now: the lists may have changed while the test ran.
                Paths inVolume;
                // The volume takes the place of the custom sources it overlaps: their rows are
                // forgotten and their entries dropped, which keeps the sources free of overlaps.
                for (const std::string& source : indexing_.customSources_)
                    if (Sources::overlaps(source, volume)) inVolume.push_back(source);
                if (!inVolume.empty()) {
                    for (const std::string& source : inVolume) forgetIgnoringErrors(*library_, source);
                    Paths custom = indexing_.customSources_;
                    std::erase_if(custom, [&](const std::string& s) { return contains(inVolume, s); });
                    indexing_.setCustomSources(std::move(custom));
                }
                Paths allowed = Sources::allowedVolumes(defaults_);
                if (contains(allowed, volume)) return;
                allowed.push_back(volume);
                storeAllowedVolumes(allowed);
            });
}

void AppModel::removeVolume(const std::string& volume) {
    PathSet off = scope_.disabledRoots_;
    off.erase(volume);
    scope_.setDisabledRoots(std::move(off));
    if (filters_.folder_ && inside(*filters_.folder_, volume)) filters_.setFolder(std::nullopt);
    // The rows go before the list is stored, because storeAllowedVolumes starts an index run.
    forgetIgnoringErrors(*library_, volume);
    Paths allowed = Sources::allowedVolumes(defaults_);
    std::erase(allowed, volume);
    storeAllowedVolumes(allowed);
}

Paths AppModel::allowedVolumes() const { return Sources::allowedVolumes(defaults_); }

void AppModel::storeAllowedVolumes(const Paths& volumes) {
    // Sent before the write, so a directly connected slot that reads the store still gets the old
    // list.
    emit indexing_.allowedVolumesChanging();
    try {
        Sources::setAllowedVolumes(volumes, defaults_);
    } catch (const std::exception& e) {
        // The failure is only logged; the watcher and the index run go on with the list the store
        // then holds.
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
    // Tested before the home folder, as a cloud storage folder below home would otherwise come out
    // as "~/...". The test below rules out an empty cloudStorage, which would leave just a slash
    // and the prefix to match anywhere in a path.
    const std::string accounts = std::string(cloudStorage) + "/" + std::string(Sources::drivePrefix);
    if (const auto at = path.find(accounts); !cloudStorage.empty() && at != std::string_view::npos) {
        // The rest starts with the account folder's name.
        std::string_view rest = path.substr(at + accounts.size());
        // Drops the account name: "ann/Docs/a.png" becomes "Docs/a.png". The account folder itself
        // has no slash after it and keeps its name, "ann".
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
        return "Drive \u203A " + std::string(rest);
    }
    if (!home.empty() && path == home) return "~";
    // With home "/h/ann", "/h/ann/x" gives "~/x", while "/h/anna" stays whole because the next
    // character isn't a slash.
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

} // namespace quorvane
