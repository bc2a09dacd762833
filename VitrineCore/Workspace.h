// Workspaces: named views of the library (sources, hidden kinds, left-out
// folder names, treatment of personal and explicit files), the user's list of
// them with its stored JSON form, and the per-item filter that applies one.
#pragma once

#include "VitrineCore/Model.h"
#include "VitrineCore/Privacy.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vitrine {

struct Workspace {
    enum class Colour { red, orange, green, blue, purple };
    enum class Personal { hide, only, show };

    // A folder-tree entry of the sidebar.
    struct TreeRoot {
        std::string path;
        std::string label;
        bool operator==(const TreeRoot&) const = default;
    };

    static constexpr std::string_view workID = "work";
    static constexpr std::string_view personalID = "personal";

    std::string id;
    std::string name;
    std::optional<std::string> icon;
    Colour colour = Colour::blue;
    bool allSources = true;
    std::vector<std::string> sources; // absolute, no trailing "/"
    Personal personal = Personal::show;
    bool hideNSFW = false;
    std::vector<std::int64_t> hiddenKinds; // raw Kind values
    std::vector<std::string> excludedNames; // as entered, case kept

    bool operator==(const Workspace&) const = default;

    // Same id and same effect on what is shown; name, icon and colour aside.
    bool sameScope(const Workspace& other) const;
    bool includes(std::string_view path) const;
    // Adds a source or takes it out; roots are all of the library's sources.
    void setSource(const std::string& path, bool on, const std::vector<std::string>& roots);
    std::vector<TreeRoot> treeRoots(const std::vector<TreeRoot>& roots) const;
    // The excluded names typed into the editor: split at "," and line breaks,
    // trimmed of spaces, tabs and "/".
    static std::vector<std::string> parseNames(std::string_view text);
};

namespace workspaceColours {
inline constexpr std::array<Workspace::Colour, 5> allCases{Workspace::Colour::red, Workspace::Colour::orange,
                                                           Workspace::Colour::green, Workspace::Colour::blue,
                                                           Workspace::Colour::purple};
std::string_view rawValue(Workspace::Colour c);
std::optional<Workspace::Colour> fromRaw(std::string_view raw);
} // namespace workspaceColours

namespace personalModes {
std::string_view rawValue(Workspace::Personal p);
std::optional<Workspace::Personal> fromRaw(std::string_view raw);
} // namespace personalModes

// The user's list of workspaces, never empty, with the current one.
class Workspaces {
public:
    // Normalising: an empty list becomes the starters (explicit pictures
    // hidden); an unknown current id becomes the first entry's.
    Workspaces(std::vector<Workspace> list, std::string currentID);

    const std::vector<Workspace>& list() const { return list_; }
    const std::string& currentID() const { return currentID_; }
    const Workspace& current() const;
    std::optional<Workspace> operator[](std::string_view id) const;

    void select(std::string_view id);
    void add(Workspace workspace);
    void remove(std::string_view id);
    // Edits the first entry with that id in place; the body cannot change the id.
    void update(std::string_view id, const std::function<void(Workspace&)>& body);

    static std::vector<Workspace> starters(bool hideNSFW);
    // Never fails: unreadable data gives the starters, damaged entries are dropped.
    static Workspaces load(const std::optional<std::string>& data, const std::optional<std::string>& legacyLife,
                           bool legacyHideNSFW);
    // True only when the data decodes whole: the outer object, a non-empty
    // list and every entry in it.
    static bool readsWhole(std::string_view data);
    // The stored form: compact UTF-8 JSON.
    std::string data() const;

    bool operator==(const Workspaces&) const = default;

private:
    std::vector<Workspace> list_;
    std::string currentID_;
};

// What the filters read of every item of one list, worked out once per list
// rather than once per pass: each folder split off and lower-cased once, and
// per item its kind, item key and whether its name reads as a camera's.
class FilterList {
public:
    FilterList() = default;
    explicit FilterList(const std::vector<Item>& items);
    // The items at 0 ..< count, as `item(i)` gives them; `item` is called
    // from several threads at once, and its items stay in place until the
    // list is made.
    FilterList(std::size_t count, const std::function<const Item&(std::size_t)>& item);

    std::size_t size() const { return entries_.size(); }
    Kind kind(std::size_t position) const { return entries_[position].kind; }
    // Thumbnail flag bits by position, from (item key, bits) pairs sorted by
    // key; 0 for an item without any.
    std::vector<std::uint8_t> flagsByPosition(std::span<const std::pair<std::int64_t, std::uint8_t>> sorted) const;

private:
    friend class WorkspaceFilter;
    struct Folder {
        std::string text;  // up to and with the last "/"; empty for a path without one
        std::string lower; // `text` lower-cased; for a path without "/", the whole path's
        bool slashless = false;
        bool personalWord = false;
        bool sharedDrive = false;
    };
    struct Entry {
        std::size_t nameAt = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t folder = 0;
        Kind kind = Kind::image;
        bool cameraName = false;
    };
    std::string_view name(const Entry& e) const { return std::string_view(names_).substr(e.nameAt, e.nameLength); }

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Folder> folders_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> folderIDs_; // by text
    std::vector<Entry> entries_;
    std::string names_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> byKey_; // item key and position, by key
};

// The per-item test of one workspace, prepared once per filter pass.
class WorkspaceFilter {
public:
    WorkspaceFilter(Workspace workspace, Privacy::Rules rules, const std::vector<std::string>& disabledRoots,
                    std::unordered_set<std::int64_t> childFlagged, std::unordered_set<std::int64_t> nsfwFlagged);

    bool allows(const Item& item) const;
    // The same test with the item's thumbnail flag bits given (the child and
    // explicit bits in place of the filter's own sets).
    bool allows(const Item& item, std::uint8_t flags) const;
    // The same test over a whole prepared list, by position: each folder's
    // part of it is made once per pass, not once per item.
    std::vector<bool> allows(const FilterList& list) const;
    bool isPersonal(const Item& item) const;
    const Workspace& workspace() const { return workspace_; }
    // The same test: made from the same workspace, rules, roots and flags.
    bool operator==(const WorkspaceFilter&) const = default;

private:
    friend class ConnectorFilter;
    // The pass with each item's child and explicit bits given by position.
    std::vector<bool> allows(const FilterList& list, const std::vector<std::uint8_t>& flags) const;
    std::uint8_t folderVerdict(const FilterList::Folder& folder) const;
    // The per-item test; isChild() and isNSFW() are asked only when needed.
    template <typename Child, typename NSFW> bool test(const Item& item, Child&& isChild, NSFW&& isNSFW) const;

    Workspace workspace_;
    Privacy::Rules rules_;
    std::unordered_set<std::int64_t> children_;
    std::unordered_set<std::int64_t> nsfw_;
    std::vector<std::string> off_;                   // each ends with "/"
    std::optional<std::vector<std::string>> within_; // absent: all sources
    std::uint32_t hiddenKinds_ = 0;                  // bit per raw Kind value
    std::vector<std::string> excluded_;              // "/name/", lower-cased
    std::vector<std::string> workFolders_, homeFolders_; // the rules' folders, each followed by "/"
    // The child and explicit keys with their bits, by key, for passes.
    std::vector<std::pair<std::int64_t, std::uint8_t>> flagged_;
};

} // namespace vitrine
