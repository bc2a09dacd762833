/*
 * Defines the stored settings, each with its key, its value when missing and the effect a change
 * has, and moves them to and from the settings store. Reads go through a Form chosen by the
 * value's type and fall back to the missing value; writes go through guarded(), which turns an
 * exception into a log line and false. Workspaces are kept apart, because loading them may set
 * aside damaged data and also writes the result back. rows() lists everything with a test of
 * whether it still has its default.
 */
#include "Vitrine/Model/SettingsTable.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"

#include <exception>
#include <optional>

namespace quorvane::settings {

namespace {

// How one kind of value is stored; nothing when the stored value is of another kind.
template <typename T> struct Form;

template <> struct Form<bool> {
    static std::optional<bool> read(const platform::Settings& s, std::string_view key) { return s.boolValue(key); }
    static void write(platform::Settings& s, std::string_view key, bool v) { s.setBool(key, v); }
};
template <> struct Form<double> {
    static std::optional<double> read(const platform::Settings& s, std::string_view key) { return s.doubleValue(key); }
    static void write(platform::Settings& s, std::string_view key, double v) { s.setDouble(key, v); }
};
template <> struct Form<std::int64_t> {
    static std::optional<std::int64_t> read(const platform::Settings& s, std::string_view key) {
        return s.intValue(key);
    }
    static void write(platform::Settings& s, std::string_view key, std::int64_t v) { s.setInt(key, v); }
};
template <> struct Form<std::string> {
    static std::optional<std::string> read(const platform::Settings& s, std::string_view key) {
        return s.stringValue(key);
    }
    static void write(platform::Settings& s, std::string_view key, const std::string& v) { s.setString(key, v); }
};
template <> struct Form<Paths> {
    static std::optional<Paths> read(const platform::Settings& s, std::string_view key) { return s.stringList(key); }
    static void write(platform::Settings& s, std::string_view key, const Paths& v) { s.setStringList(key, v); }
};
template <> struct Form<PathSet> {
    static std::optional<PathSet> read(const platform::Settings& s, std::string_view key) {
        const auto list = s.stringList(key);
        // A missing list stays distinct from an empty one: the first gives the setting's default,
        // the second an empty set.
        if (!list) return std::nullopt;
        return PathSet(list->begin(), list->end());
    }
    static void write(platform::Settings& s, std::string_view key, const PathSet& v) {
        s.setStringList(key, Paths(v.begin(), v.end()));
    }
};
// Stored as its position in the sort menu; a number outside it reads as missing.
template <> struct Form<vitrine::Sorting> {
    static std::optional<vitrine::Sorting> read(const platform::Settings& s, std::string_view key) {
        constexpr auto orders = vitrine::sortings::allCases;
        // A missing number becomes -1, so the range check below handles it along with numbers that
        // are too small or too large.
        const std::int64_t raw = s.intValue(key).value_or(-1);
        if (raw < 0 || raw >= static_cast<std::int64_t>(orders.size())) return std::nullopt;
        return orders[static_cast<std::size_t>(raw)];
    }
    // Writes the enumerator's own number, while read() uses that number as an index into allCases.
    // The two agree only while each enumerator's value equals its position there, and reordering
    // would change the meaning of numbers already stored.
    static void write(platform::Settings& s, std::string_view key, vitrine::Sorting v) {
        s.setInt(key, static_cast<std::int64_t>(v));
    }
};
// Enumerations stored as their exact raw text.
template <typename T, auto fromRaw, auto rawValue> struct TextForm {
    // fromRaw and rawValue must undo each other, or a value written here would not read back as
    // itself.
    static std::optional<T> read(const platform::Settings& s, std::string_view key) {
        const auto text = s.stringValue(key);
        if (!text) return std::nullopt;
        return fromRaw(*text);
    }
    static void write(platform::Settings& s, std::string_view key, T v) { s.setString(key, rawValue(v)); }
};
template <> struct Form<GridLayout::Mode> : TextForm<GridLayout::Mode, &GridLayout::fromRaw, &GridLayout::rawValue> {};
template <> struct Form<TileScale> : TextForm<TileScale, &tileScales::fromRaw, &tileScales::rawValue> {};
template <> struct Form<Appearance> : TextForm<Appearance, &appearances::fromRaw, &appearances::rawValue> {};

// Only std::exception and its descendants are caught; anything else thrown passes through. The
// callers return this result, so a failed write shows up as false.
template <typename Write> bool guarded(std::string_view key, Write&& write) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        platform::log::error("settings: cannot write \"" + std::string(key) + "\": " + e.what());
        return false;
    }
}

// Accepts 0 to 4294967295; -1 and 4294967296 are refused.
bool within32Bits(const std::int64_t& v) { return v >= 0 && v <= 0xFFFF'FFFFLL; }

} // namespace

// The default is used in three cases: no value, a value of another kind, and one that `accepts`
// refuses. The stored value is left as it is. The check belongs to reading; write() stores what it
// is given.
template <typename T> T Setting<T>::read(const platform::Settings& store) const {
    std::optional<T> value = Form<T>::read(store, key);
    if (!value || (accepts && !accepts(*value))) return missing;
    return std::move(*value);
}

template <typename T> bool Setting<T>::write(platform::Settings& store, const T& value) const {
    return guarded(key, [&] { Form<T>::write(store, key, value); });
}

template <typename T> bool Setting<T>::remove(platform::Settings& store) const {
    return guarded(key, [&] { store.remove(key); });
}

// The member templates are defined in this source file, so each value type needs a line here for
// other sources to link. A new type also needs its own Form above.
template struct Setting<bool>;
template struct Setting<double>;
template struct Setting<std::int64_t>;
template struct Setting<std::string>;
template struct Setting<Paths>;
template struct Setting<PathSet>;
template struct Setting<vitrine::Sorting>;
template struct Setting<GridLayout::Mode>;
template struct Setting<TileScale>;
template struct Setting<Appearance>;

// ---- The table

using enum Effect;

// The last value on a row names what AppModel::settingChanged does: refilter calls
// applyFilter(false), refilterNow applyFilter(true). The text is the key in the store, so renaming
// it makes saved values read as missing.
const Setting<vitrine::Sorting> sort{"sort", vitrine::Sorting::newest, refilter};
const Setting<bool> contentSearch{"contentSearch", true, refilter};

const Setting<PathSet> disabledRoots{"disabledRoots", {}, rescope};
const Setting<bool> homeCamera{"homeCamera", false, rescope};
const Setting<bool> homeFolderNames{"homeFolderNames", false, rescope};
const Setting<bool> homeChildren{"homeChildren", false, rescope};
const Setting<bool> sharedDrivesWork{"sharedDrivesWork", true, rescope};
const Setting<Paths> workFolders{"workFolders", {}, rescope};
const Setting<Paths> privateFolders{"privateFolders", {}, rescope};
const Setting<Paths> privateFiles{"privateFiles", {}, rescope};

const Setting<Paths> neverIndex{"neverIndex", {}, reindex};
const Setting<Paths> alwaysIndex{"alwaysIndex", {}, reindex};
// Unlike its neighbours this does not reindex; it passes the flag to the thumbnail service and
// warms the items already there.
const Setting<bool> backgroundPSD{"backgroundPSD", false, warm};
const Setting<bool> leaveOutCode{"leaveOutCode", true, reindex};
const Setting<bool> leaveOutApp{"leaveOutApp", true, reindex};
const Setting<bool> leaveOutTiny{"leaveOutTiny", true, reindex};
// New sources must be watched as well as indexed, so this effect calls watchSources() before
// reindex().
const Setting<Paths> customSources{"customSources", {}, rewatch};

const Setting<Appearance> appearance{"appearance", Appearance::system, reappear};
const Setting<bool> showSidebar{"showSidebar", true};
const Setting<double> sidebarWidth{"sidebarWidth", 260};
// The key differs from the constant's name; changing it to match would send saved widths back to
// 304.
const Setting<double> detailsWidth{"previewWidth", 304};
const Setting<bool> folderColumnClosed{"folderColumnClosed", false};
const Setting<bool> showInspector{"showInspector", true};
// Leaving or entering the list also re-filters while formats are grouped.
const Setting<GridLayout::Mode> displayMode{"displayMode", GridLayout::Mode::masonry, redisplay};
const Setting<TileScale> tileScale{"tileScale", TileScale::medium, redisplay};
const Setting<bool> fillTiles{"fillTiles", false, redisplay};
const Setting<bool> groupFormats{"groupFormats", true, refilterNow};
const Setting<bool> tileName{"tileName", true, redisplay};
const Setting<bool> tileBadge{"tileBadge", true, redisplay};
const Setting<bool> tileCloud{"tileCloud", true, redisplay};
const Setting<bool> tileRating{"tileRating", true, redisplay};

const Setting<bool> freeUpAfterPreview{"freeUpAfterPreview", true};

const Setting<Paths> panelFolders{"panelFolders", {}};
const Setting<Paths> panelSearches{"panelSearches", {}};
const Setting<std::string> panelSet{"panelSet", ""};
const Setting<TileScale> panelTileScale{"panelTileScale", TileScale::medium};
// The defaults: G, and Control, Option and Command.
const Setting<std::int64_t> panelHotKeyCode{"panelHotKeyCode", 5, none, &within32Bits};
// The effect is written out because the range check comes after it. A stored -1 fails that check
// and reads as 6400.
const Setting<std::int64_t> panelHotKeyMods{"panelHotKeyMods", 6400, none, &within32Bits};
const Setting<std::string> panelHotKeyLabel{"panelHotKeyLabel", "Ctrl+Alt+Super+G"};
const Setting<std::string> panelFrame{"QuorvaneMiniPanel", ""};

const Setting<std::string> lastLinkShow{"lastLinkShow", ""};

TileOptions readTileOptions(const platform::Settings& store) {
    return {.name = tileName.read(store),
            .badge = tileBadge.read(store),
            .cloud = tileCloud.read(store),
            .rating = tileRating.read(store)};
}

bool writeTileOptions(platform::Settings& store, const TileOptions& options) {
    // Each result is kept in a variable before they are combined; writing inside the && chain
    // would skip the remaining options after the first failure.
    const bool name = tileName.write(store, options.name);
    const bool badge = tileBadge.write(store, options.badge);
    const bool cloud = tileCloud.write(store, options.cloud);
    const bool rating = tileRating.write(store, options.rating);
    return name && badge && cloud && rating;
}

// ---- Workspaces

namespace {

constexpr std::string_view workspacesKey = "workspaces";
constexpr std::string_view damagedKey = "workspaces.damaged";
// The earlier version's values, read once as the starting values.
constexpr std::string_view legacyLifeKey = "life";
constexpr std::string_view legacyHideNSFWKey = "hideNSFW";

} // namespace

// Loading also writes: the workspaces are saved back even if nothing needed mending. The returned
// value is usable when that save fails, since it was built beforehand.
vitrine::Workspaces loadWorkspaces(platform::Settings& store) {
    const std::optional<std::string> data = store.dataValue(workspacesKey);
    vitrine::Workspaces spaces = vitrine::Workspaces::load(data, store.stringValue(legacyLifeKey),
                                                           store.boolValue(legacyHideNSFWKey).value_or(false));
    guarded(workspacesKey, [&] {
        // Data that cannot be read whole is copied to the damaged key before the save below
        // replaces it. If the copy throws, guarded() ends the whole step, so the original stays
        // under its key.
        if (data && !vitrine::Workspaces::readsWhole(*data)) {
            store.setData(damagedKey, *data);
        } else if (!data && store.contains(workspacesKey)) {
            // Not data at all: kept as it stands before the starters replace it.
            store.setJson(damagedKey, store.jsonValue(workspacesKey).value_or("null"));
        }
        store.setData(workspacesKey, spaces.data());
    });
    return spaces;
}

bool writeWorkspaces(platform::Settings& store, const vitrine::Workspaces& spaces) {
    return guarded(workspacesKey, [&] { store.setData(workspacesKey, spaces.data()); });
}

// ---- The whole table

namespace {

// The closure keeps a reference to the setting, which works because the table's constants live as
// long as the program; a temporary would dangle. An unreadable or refused value also counts as
// default, because read() returns `missing` for it.
template <typename T> Row row(const Setting<T>& setting) {
    return {setting.key, [&setting](platform::Settings& store) { return setting.read(store) == setting.missing; }};
}

} // namespace

// The list is kept by hand, so a new setting has to be added here as well as to the table.
std::vector<Row> rows() {
    return {row(sort),
            row(contentSearch),
            row(disabledRoots),
            row(homeCamera),
            row(homeFolderNames),
            row(homeChildren),
            row(sharedDrivesWork),
            row(workFolders),
            row(privateFolders),
            row(privateFiles),
            row(neverIndex),
            row(alwaysIndex),
            row(backgroundPSD),
            row(leaveOutCode),
            row(leaveOutApp),
            row(leaveOutTiny),
            row(customSources),
            row(appearance),
            row(showSidebar),
            row(sidebarWidth),
            row(detailsWidth),
            row(folderColumnClosed),
            row(showInspector),
            row(displayMode),
            row(tileScale),
            row(fillTiles),
            row(groupFormats),
            row(tileName),
            row(tileBadge),
            row(tileCloud),
            row(tileRating),
            row(freeUpAfterPreview),
            row(panelFolders),
            row(panelSearches),
            row(panelSet),
            row(panelTileScale),
            row(panelHotKeyCode),
            row(panelHotKeyMods),
            row(panelHotKeyLabel),
            row(panelFrame),
            row(lastLinkShow),
            {workspacesKey, [](platform::Settings& store) {
                 // Compares with what load() builds from no data and no earlier values. Since it
                 // goes through loadWorkspaces(), this test also writes to the store, unlike the
                 // rows above.
                 return loadWorkspaces(store) == vitrine::Workspaces::load(std::nullopt, std::nullopt, false);
             }}};
}

} // namespace quorvane::settings
