// The connector's own reading of the application's privacy settings and its
// stricter, fail-closed filter: no personal files, no explicit pictures, and
// images or videos only once both classifications have run.
#pragma once

#include "Platform/Settings.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Workspace.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vitrine {

// What ConnectorSettings reads from: platform::Settings, or a stand-in.
template <class S>
concept DefaultsStore = requires(const S& s, std::string_view key) {
    { s.boolValue(key) } -> std::same_as<std::optional<bool>>;
    { s.stringList(key) } -> std::same_as<std::optional<std::vector<std::string>>>;
    { s.dataValue(key) } -> std::same_as<std::optional<std::string>>;
};

struct ConnectorSettings {
    Privacy::Rules rules;
    std::vector<std::string> disabledRoots;
    std::optional<std::string> workspaces; // the stored workspace list, as stored

    ConnectorSettings() = default;
    // Reads the application's domain; a missing or wrongly typed value takes
    // the default, and the switches default to on where the app's are off.
    explicit ConnectorSettings(const platform::Settings& defaults) : ConnectorSettings(read(defaults)) {}

    template <DefaultsStore S> static ConnectorSettings read(const S& defaults);

    bool operator==(const ConnectorSettings&) const = default;
};

class ConnectorFilter {
public:
    ConnectorFilter(const ConnectorSettings& settings, std::unordered_map<std::int64_t, std::uint8_t> flags);
    // Without a table of flags: for allows(item, flags) only, where the
    // caller has each item's bits at hand.
    explicit ConnectorFilter(const ConnectorSettings& settings);

    bool allows(const Item& item) const;
    // The same test with the item's thumbnail flag bits given (0 for none).
    bool allows(const Item& item, std::uint8_t flags) const;
    // The same test over a whole prepared list, by position.
    std::vector<bool> allows(const FilterList& list) const;
    // Absent when the stored workspaces do not read whole: nothing passes.
    const std::optional<WorkspaceFilter>& scope() const { return scope_; }

private:
    // The scope's workspace of these settings; none when they do not read whole.
    static std::optional<WorkspaceFilter> scopeOf(const ConnectorSettings& settings,
                                                  std::unordered_set<std::int64_t> children,
                                                  std::unordered_set<std::int64_t> nsfw);

    std::unordered_map<std::int64_t, std::uint8_t> flags_;
    std::vector<std::pair<std::int64_t, std::uint8_t>> sortedFlags_; // by key, for passes
    std::optional<WorkspaceFilter> scope_;
};

template <DefaultsStore S> ConnectorSettings ConnectorSettings::read(const S& defaults) {
    ConnectorSettings s;
    s.rules.cameraPhotos = defaults.boolValue("homeCamera").value_or(true);
    s.rules.folderNames = defaults.boolValue("homeFolderNames").value_or(true);
    s.rules.children = defaults.boolValue("homeChildren").value_or(true);
    s.rules.sharedDrivesAreWork = defaults.boolValue("sharedDrivesWork").value_or(true);
    s.rules.homeFolders = defaults.stringList("privateFolders").value_or(std::vector<std::string>{});
    for (auto& file : defaults.stringList("privateFiles").value_or(std::vector<std::string>{})) {
        s.rules.homeFiles.insert(std::move(file));
    }
    s.rules.workFolders = defaults.stringList("workFolders").value_or(std::vector<std::string>{});
    s.disabledRoots = defaults.stringList("disabledRoots").value_or(std::vector<std::string>{});
    s.workspaces = defaults.dataValue("workspaces");
    return s;
}

} // namespace vitrine
