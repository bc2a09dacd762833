/*
 * Keeps the named workspaces, stores them as JSON and decides which items a workspace lets
 * through. Stored text enters through load(), which drops damaged entries or falls back to the
 * starters, and leaves through data(). A WorkspaceFilter is built from one workspace and the
 * privacy rules, with folder lists turned into path prefixes up front. It judges single items
 * through test(), or a whole FilterList, whose constructor prepares names, folders and sorted keys
 * in parallel so that folder questions are answered once per folder.
 */
#include "VitrineCore/Workspace.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vitrine {
namespace {

using nlohmann::json;

// Indexed by the numeric value of Workspace::Colour, so the order must follow the enum. The texts
// are also what is stored: renaming one makes entries saved with the old text fail to decode.
constexpr std::array<std::string_view, 5> colourTexts{"red", "orange", "green", "blue", "purple"};
// Indexed by Workspace::Personal under the same two rules.
constexpr std::array<std::string_view, 3> personalTexts{"hide", "only", "show"};

// True when path lies strictly below folder ("folder/...").
bool below(std::string_view path, std::string_view folder) {
    // The length test comes first because it keeps the index in range. The slash test keeps
    // "/a/bc" from counting as below "/a/b".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool equalOrBelow(std::string_view path, std::string_view folder) { return path == folder || below(path, folder); }

// Gives the form the filter compares with: a path starting with "/a/b/" lies below that folder,
// while one in "/a/bc/" does not match.
std::string withSlash(std::string_view path) {
    std::string s(path);
    s += '/';
    return s;
}

// Slashes on both sides make it match one whole folder name anywhere in a folder's path, with
// upper and lower case as written.
constexpr std::string_view sharedDrives = "/Shared drives/";

// Strict readers of one stored value: a wrong type fails the whole entry.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readString(const json& object, const char* key, std::string& out) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool readBool(const json& object, const char* key, bool& out) {
    const json* v = member(object, key);
    if (!v || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

// On false, `out` may hold the texts read before the bad element; decodeWorkspace then gives up
// the whole entry, so they are not used.
bool readStrings(const json& object, const char* key, std::vector<std::string>& out) {
    const json* v = member(object, key);
    if (!v || !v->is_array()) return false;
    out.clear();
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

bool readInts(const json& object, const char* key, std::vector<std::int64_t>& out) {
    const json* v = member(object, key);
    if (!v || !v->is_array()) return false;
    out.clear();
    out.reserve(v->size());
    for (const auto& e : *v) {
        // The JSON parser keeps non-negative whole numbers as unsigned and negative ones as
        // signed, so both forms are accepted. 9223372036854775808 is one more than INT64_MAX and
        // fails the list, as does a fraction such as 1.5.
        if (e.is_number_integer() && !e.is_number_unsigned()) {
            out.push_back(e.get<std::int64_t>());
        } else if (e.is_number_unsigned() && e.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
            out.push_back(static_cast<std::int64_t>(e.get<std::uint64_t>()));
        } else {
            return false;
        }
    }
    return true;
}

// All or nothing: one missing key, wrong type, or unknown colour or personal text gives no
// workspace. Keys it does not ask for are ignored.
std::optional<Workspace> decodeWorkspace(const json& v) {
    if (!v.is_object()) return std::nullopt;
    Workspace w;
    std::string colour, personal;
    if (!readString(v, "id", w.id) || !readString(v, "name", w.name) || !readString(v, "colour", colour) ||
        !readBool(v, "allSources", w.allSources) || !readStrings(v, "sources", w.sources) ||
        !readString(v, "personal", personal) || !readBool(v, "hideNSFW", w.hideNSFW) ||
        !readInts(v, "hiddenKinds", w.hiddenKinds) || !readStrings(v, "excludedNames", w.excludedNames)) {
        return std::nullopt;
    }
    // An absent or null icon is no icon; any other non-text value is damage.
    if (const json* icon = member(v, "icon"); icon && !icon->is_null()) {
        if (!icon->is_string()) return std::nullopt;
        w.icon = icon->get<std::string>();
    }
    const auto c = workspaceColours::fromRaw(colour);
    const auto p = personalModes::fromRaw(personal);
    if (!c || !p) return std::nullopt;
    w.colour = *c;
    w.personal = *p;
    return w;
}

// The stored document with its entries still undecoded, so that load() can drop the damaged ones
// singly and readsWhole() can report them.
struct Outer {
    std::string current;
    json workspaces; // the array
};

std::optional<Outer> decodeOuter(std::string_view data) {
    // Parsing without exceptions yields a discarded value for malformed text, which is tested
    // next.
    json doc = json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    Outer outer;
    if (!readString(doc, "current", outer.current)) return std::nullopt;
    const auto it = doc.find("workspaces");
    if (it == doc.end() || !it->is_array()) return std::nullopt;
    outer.workspaces = std::move(*it);
    return outer;
}

// Must write each key that decodeWorkspace requires, under the same name and type; otherwise the
// saved entry is dropped at the next load.
json encodeWorkspace(const Workspace& w) {
    json v = {
        {"id", w.id},
        {"name", w.name},
        {"colour", workspaceColours::rawValue(w.colour)},
        {"allSources", w.allSources},
        {"sources", w.sources},
        {"personal", personalModes::rawValue(w.personal)},
        {"hideNSFW", w.hideNSFW},
        {"hiddenKinds", w.hiddenKinds},
        {"excludedNames", w.excludedNames},
    };
    // Without an icon the key is left out, which decodes as no icon again.
    if (w.icon) v["icon"] = *w.icon;
    return v;
}

} // namespace

// The cast value indexes the table unchecked, so a colour added to the enum needs its text there
// too.
std::string_view workspaceColours::rawValue(Workspace::Colour c) { return colourTexts[static_cast<std::size_t>(c)]; }

std::optional<Workspace::Colour> workspaceColours::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < colourTexts.size(); ++i) {
        if (colourTexts[i] == raw) return static_cast<Workspace::Colour>(i);
    }
    return std::nullopt;
}

std::string_view personalModes::rawValue(Workspace::Personal p) { return personalTexts[static_cast<std::size_t>(p)]; }

std::optional<Workspace::Personal> personalModes::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < personalTexts.size(); ++i) {
        if (personalTexts[i] == raw) return static_cast<Workspace::Personal>(i);
    }
    return std::nullopt;
}

// --- Workspace

bool Workspace::sameScope(const Workspace& other) const {
    return id == other.id && allSources == other.allSources && sources == other.sources &&
           personal == other.personal && hideNSFW == other.hideNSFW && hiddenKinds == other.hiddenKinds &&
           excludedNames == other.excludedNames;
}

bool Workspace::includes(std::string_view path) const {
    if (allSources) return true;
    return std::any_of(sources.begin(), sources.end(), [&](const std::string& s) { return equalOrBelow(path, s); });
}

// Switches one folder on or off while keeping `sources` free of entries that lie below one
// another. `roots` is read only when something is switched off while all sources are on.
void Workspace::setSource(const std::string& path, bool on, const std::vector<std::string>& roots) {
    if (on) {
        if (includes(path)) return;
        // The new folder covers these entries. With sources /a/b and /a/c, switching on /a leaves
        // just /a.
        std::erase_if(sources, [&](const std::string& s) { return below(s, path); });
        sources.push_back(path);
        return;
    }
    // "All" cannot express an exception, so it is first written out as the explicit list of roots,
    // from which the folder is then taken.
    if (allSources) {
        allSources = false;
        sources = roots;
    }
    // Entries above the folder go as well, because the list cannot hold "/a without /a/b":
    // switching off /a/b removes a source /a, and with it the rest of /a.
    std::erase_if(sources, [&](const std::string& s) { return equalOrBelow(s, path) || below(path, s); });
}

// Cuts the folder tree down to the sources. A root at or below a source stays whole; otherwise the
// sources inside it take its place, in path order and named by their last path part. A root that
// touches no source disappears.
std::vector<Workspace::TreeRoot> Workspace::treeRoots(const std::vector<TreeRoot>& roots) const {
    if (allSources) return roots;
    std::vector<TreeRoot> out;
    for (const auto& root : roots) {
        if (std::any_of(sources.begin(), sources.end(),
                        [&](const std::string& s) { return equalOrBelow(root.path, s); })) {
            out.push_back(root);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& s : sources) {
            if (below(s, root.path)) inside.push_back(s);
        }
        std::sort(inside.begin(), inside.end());
        for (const auto& s : inside) {
            // A source below another one is already shown under it. For root /r with sources /r/a
            // and /r/a/b, only /r/a is added.
            const bool nested = std::any_of(inside.begin(), inside.end(),
                                            [&](const std::string& other) { return below(s, other); });
            if (!nested) out.push_back({s, std::string(fileName(s))});
        }
    }
    return out;
}

// Splits at commas and line breaks, then trims spaces, tabs and slashes from both ends of each
// piece and drops empty pieces. "Cache/, My Files,,tmp" gives "Cache", "My Files" and "tmp";
// spaces inside a name stay.
std::vector<std::string> Workspace::parseNames(std::string_view text) {
    std::vector<std::string> names;
    auto take = [&](std::string_view piece) {
        const auto isTrim = [](char c) { return c == ' ' || c == '/' || c == '\t'; };
        while (!piece.empty() && isTrim(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isTrim(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) names.emplace_back(piece);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',' && text[i] != '\n') continue;
        // A CR LF pair is one line break: the CR ends the piece too.
        const std::size_t end = (text[i] == '\n' && i > start && text[i - 1] == '\r') ? i - 1 : i;
        take(text.substr(start, end - start));
        start = i + 1;
    }
    // The last name has no separator after it; for empty text this piece is empty and the list
    // stays empty.
    take(text.substr(start));
    return names;
}

// --- Workspaces

Workspaces::Workspaces(std::vector<Workspace> list, std::string currentID)
    : list_(std::move(list)), currentID_(std::move(currentID)) {
    if (list_.empty()) list_ = starters(true);
    // Establishes what the other methods rely on: the list has at least one entry and the current
    // id names one of them. An unknown id becomes the first entry's.
    if (!(*this)[currentID_]) currentID_ = list_.front().id;
}

const Workspace& Workspaces::current() const {
    for (const auto& w : list_) {
        if (w.id == currentID_) return w;
    }
    return list_.front();
}

std::optional<Workspace> Workspaces::operator[](std::string_view id) const {
    for (const auto& w : list_) {
        if (w.id == id) return w;
    }
    return std::nullopt;
}

void Workspaces::select(std::string_view id) {
    if ((*this)[id]) currentID_ = std::string(id);
}

// Ids are unique in the list: a workspace whose id is already present is ignored, not merged or
// replaced.
void Workspaces::add(Workspace workspace) {
    if ((*this)[workspace.id]) return;
    list_.push_back(std::move(workspace));
}

void Workspaces::remove(std::string_view id) {
    // The last workspace cannot be removed, since current() needs an entry to return.
    if (list_.size() < 2) return;
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Workspace& w) { return w.id == id; });
    if (it == list_.end()) return;
    // Read before the erase, which invalidates the iterator.
    const bool wasCurrent = it->id == currentID_;
    list_.erase(it);
    if (wasCurrent) currentID_ = list_.front().id;
}

void Workspaces::update(std::string_view id, const std::function<void(Workspace&)>& body) {
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Workspace& w) { return w.id == id; });
    if (it == list_.end()) return;
    // The body works on a copy, so an exception from it leaves the list as it was. The id is put
    // back afterwards: changing it could create a duplicate or leave currentID_ pointing at
    // nothing.
    Workspace copy = *it;
    body(copy);
    copy.id = std::string(id);
    *it = std::move(copy);
}

// Both cover all sources and differ in the personal mode: "hide" keeps what the other's "only"
// drops, so together they split the items in two.
std::vector<Workspace> Workspaces::starters(bool hideNSFW) {
    return {
        Workspace{std::string(Workspace::workID), "Work", "briefcase", Workspace::Colour::blue, true, {},
                  Workspace::Personal::hide, hideNSFW, {}, {}},
        Workspace{std::string(Workspace::personalID), "Personal", "house", Workspace::Colour::green, true, {},
                  Workspace::Personal::only, hideNSFW, {}, {}},
    };
}

Workspaces Workspaces::load(const std::optional<std::string>& data, const std::optional<std::string>& legacyLife,
                            bool legacyHideNSFW) {
    // The older setting only chooses which starter is current. It plays no part once stored
    // workspaces survive decoding.
    const std::string fallback(legacyLife == "home" ? Workspace::personalID : Workspace::workID);
    // The older hide setting is taken over only when nothing was stored. Data that is present but
    // unreadable gets starters that hide NSFW items whatever that setting says.
    if (!data) return Workspaces(starters(legacyHideNSFW), fallback);

    auto outer = decodeOuter(*data);
    if (!outer) return Workspaces(starters(true), fallback);

    std::vector<Workspace> survivors;
    std::unordered_set<std::string> seen;
    for (const auto& element : outer->workspaces) {
        auto w = decodeWorkspace(element);
        // The decode test comes first, so a damaged entry does not use up its id. The first good
        // entry of an id wins.
        if (!w || !seen.insert(w->id).second) continue; // damaged, or a later duplicate
        survivors.push_back(std::move(*w));
    }
    if (survivors.empty()) return Workspaces(starters(true), fallback);
    // The stored current id may belong to an entry just dropped; the constructor then selects the
    // first survivor.
    return Workspaces(std::move(survivors), std::move(outer->current));
}

// Stricter than load(): with three entries of which one is damaged, load() keeps two while this
// returns false. An empty list is also false, because load() would put the starters in its place.
// Repeated ids are not checked here.
bool Workspaces::readsWhole(std::string_view data) {
    const auto outer = decodeOuter(data);
    if (!outer || outer->workspaces.empty()) return false;
    return std::all_of(outer->workspaces.begin(), outer->workspaces.end(),
                       [](const json& e) { return decodeWorkspace(e).has_value(); });
}

std::string Workspaces::data() const {
    json list = json::array();
    for (const auto& w : list_) list.push_back(encodeWorkspace(w));
    const json doc = {{"current", currentID_}, {"workspaces", std::move(list)}};
    // A path that is not valid UTF-8 gets U+FFFD rather than losing the whole list.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- FilterList

FilterList::FilterList(const std::vector<Item>& items)
    : FilterList(items.size(), [&](std::size_t i) -> const Item& { return items[i]; }) {}

FilterList::FilterList(std::size_t count, const std::function<const Item&(std::size_t)>& item) {
    // Positions and folder numbers are held in 32 bits.
    if (count >= UINT32_MAX) throw std::length_error("too many items to filter");
    constexpr std::size_t chunks = 8;

    // What each item gives alone, in chunks side by side: its name, its
    // camera-name test, its key, and its folder among the chunk's folders
    // (each text once, in the order the chunk first names them; a path
    // without "/" is a folder of its own, read whole).
    struct ChunkFolder {
        std::string_view text;
        bool slashless = false;
    };
    entries_.resize(count);
    byKey_.resize(count);
    std::vector<std::string> names(chunks);
    std::vector<std::vector<ChunkFolder>> chunkFolders(chunks);
    // Each chunk writes only its own names[c] and chunkFolders[c] and the entries from begin to
    // end, so no locking is needed. `item` is called from several chunks at once, and the paths it
    // refers to must last through the constructor, since folder texts are views into them.
    platform::parallelChunks(count, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::unordered_map<std::string_view, std::uint32_t> seen;
        std::vector<ChunkFolder>& own = chunkFolders[c];
        for (std::size_t i = begin; i < end; ++i) {
            const Item& it = item(i);
            const std::string_view path = it.path;
            const std::size_t slash = path.rfind('/');
            const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            Entry& e = entries_[i];
            if (slash == std::string_view::npos) {
                // For now e.folder is a number within this chunk; the second pass turns it into
                // one for the whole list.
                e.folder = static_cast<std::uint32_t>(own.size());
                own.push_back({path, true});
            } else if (const std::string_view text = path.substr(0, slash + 1);
                       i > begin && !own[entries_[i - 1].folder].slashless && own[entries_[i - 1].folder].text == text) {
                e.folder = entries_[i - 1].folder; // lists often come folder by folder
            } else {
                const auto [at, added] = seen.try_emplace(text, static_cast<std::uint32_t>(own.size()));
                if (added) own.push_back({text, false});
                e.folder = at->second;
            }
            e.kind = it.kind;
            // An offset into this chunk's joined names, shifted later by the length of the chunks
            // before it.
            e.nameAt = names[c].size();
            e.nameLength = static_cast<std::uint32_t>(name.size());
            names[c] += name;
            if (it.kind == Kind::image || it.kind == Kind::video)
                e.cameraName = Privacy::cameraName(platform::lowerText(name));
            byKey_[i] = {it.thumbKey(), static_cast<std::uint32_t>(i)};
        }
    });

    // The chunks' folders joined in order, which is the order the whole
    // list first names them; then each entry's folder and name in the whole.
    std::vector<std::vector<std::uint32_t>> folderAt(chunks);
    // Runs parallel to folders_: an entry is added to both or to neither.
    std::vector<std::string_view> folderText;
    std::vector<std::size_t> nameBase(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        nameBase[c] = names_.size();
        names_ += names[c];
        for (const ChunkFolder& f : chunkFolders[c]) {
            const auto next = static_cast<std::uint32_t>(folders_.size());
            if (!f.slashless) {
                // A folder split across chunks gets one number. If chunk 0 names /a/ and /b/ and
                // chunk 1 starts with /b/, folderAt[1][0] becomes 1.
                if (const auto known = folderIDs_.find(f.text); known != folderIDs_.end()) {
                    folderAt[c].push_back(known->second);
                    continue;
                }
                folderIDs_.emplace(f.text, next);
            }
            folderAt[c].push_back(next);
            folders_.emplace_back().slashless = f.slashless;
            folderText.push_back(f.text);
        }
    }
    // Count and chunk number must equal those of the first pass, so that c picks the table that
    // matches each entry's numbers. If chunk 0 holds 120 bytes of names, offset 10 in chunk 1
    // becomes 130.
    platform::parallelChunks(count, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            entries_[i].folder = folderAt[c][entries_[i].folder];
            entries_[i].nameAt += nameBase[c];
        }
    });
    platform::parallelChunks(folders_.size(), chunks, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            Folder& folder = folders_[f];
            // A path without a slash leaves the text empty, so no folder prefix matches it and
            // text plus name still gives the full path. The lower-case form and the personal-word
            // test do use the whole path.
            if (!folder.slashless) folder.text = folderText[f];
            folder.lower = platform::lowerText(folderText[f]);
            folder.personalWord = Privacy::personalFolder(folder.lower);
            folder.sharedDrive = folder.text.find(sharedDrives) != std::string::npos;
        }
    });
    // flagsByPosition walks this order once, so it must be sorted by key.
    platform::parallelSort(byKey_.begin(), byKey_.end(), std::less<>{});
}

std::vector<std::uint8_t>
FilterList::flagsByPosition(std::span<const std::pair<std::int64_t, std::uint8_t>> sorted) const {
    // Items whose key is not in `sorted` keep 0. `sorted` must hold each key once; several items
    // with the same key all get its flags, because the walk does not step past a match.
    std::vector<std::uint8_t> out(size(), 0);
    // Both sides sorted by key: one walk through each.
    auto flag = sorted.begin();
    for (const auto& [key, position] : byKey_) {
        while (flag != sorted.end() && flag->first < key) ++flag;
        if (flag == sorted.end()) break;
        if (flag->first == key) out[position] = flag->second;
    }
    return out;
}

// --- WorkspaceFilter

WorkspaceFilter::WorkspaceFilter(Workspace workspace, Privacy::Rules rules, const std::vector<std::string>& disabledRoots,
                                 std::unordered_set<std::int64_t> childFlagged,
                                 std::unordered_set<std::int64_t> nsfwFlagged)
    : workspace_(std::move(workspace)), rules_(std::move(rules)), children_(std::move(childFlagged)) {
    // Left empty when the workspace does not hide these items, so the set lookups and flagged_
    // skip them without asking again.
    if (workspace_.hideNSFW) nsfw_ = std::move(nsfwFlagged);
    off_.reserve(disabledRoots.size());
    for (const auto& r : disabledRoots) off_.push_back(withSlash(r));
    // No value means every source is allowed, while an empty list means none is, and then nothing
    // passes.
    if (!workspace_.allSources) {
        within_.emplace();
        for (const auto& s : workspace_.sources) within_->push_back(withSlash(s));
    }
    for (std::int64_t raw : workspace_.hiddenKinds) {
        if (const auto kind = kinds::fromRaw(static_cast<int>(raw & 0xFF))) hiddenKinds_ |= 1u << kinds::rawValue(*kind);
    }
    excluded_.reserve(workspace_.excludedNames.size());
    // Wrapped in slashes to match a whole folder name: "Cache" becomes "/cache/", which is found
    // in "/a/cache/" but not in "/a/cached/".
    for (const auto& name : workspace_.excludedNames) excluded_.push_back("/" + platform::lowerText(name) + "/");
    for (const auto& f : rules_.workFolders) workFolders_.push_back(withSlash(f));
    for (const auto& f : rules_.homeFolders) homeFolders_.push_back(withSlash(f));

    std::vector<std::pair<std::int64_t, std::uint8_t>> keys;
    keys.reserve(children_.size() + nsfw_.size());
    for (const std::int64_t key : children_) keys.emplace_back(key, Privacy::child);
    for (const std::int64_t key : nsfw_) keys.emplace_back(key, Privacy::nsfw);
    std::sort(keys.begin(), keys.end());
    for (const auto& [key, bits] : keys) {
        // After sorting, equal keys are neighbours and their bits are joined. A key 7 in both sets
        // ends as one entry with the child and nsfw bits, as flagsByPosition needs.
        if (!flagged_.empty() && flagged_.back().first == key) flagged_.back().second |= bits;
        else flagged_.emplace_back(key, bits);
    }
}

// Answers only the personal question; sources, hidden kinds and excluded names play no part.
bool WorkspaceFilter::isPersonal(const Item& item) const {
    return Privacy::isHome(item, rules_, !children_.empty() && children_.contains(item.thumbKey()));
}

template <typename Child, typename NSFW>
bool WorkspaceFilter::test(const Item& item, Child&& isChild, NSFW&& isNSFW) const {
    const std::string_view path = item.path;
    // A kind's raw value serves as a bit number, so it must stay below the width of an unsigned
    // int.
    if (hiddenKinds_ & (1u << kinds::rawValue(item.kind))) return false;
    const auto startsWith = [&](const std::string& prefix) { return path.starts_with(prefix); };
    if (within_ && std::none_of(within_->begin(), within_->end(), startsWith)) return false;
    if (std::any_of(off_.begin(), off_.end(), startsWith)) return false;
    if (isNSFW()) return false;
    if (!excluded_.empty()) {
        if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
            // The cut keeps the final slash so the innermost folder can match too, and leaves out
            // the file name, which is not tested.
            const std::string folders = platform::lowerText(path.substr(0, slash + 1));
            for (const auto& name : excluded_) {
                if (folders.find(name) != std::string::npos) return false;
            }
        }
    }
    if (workspace_.personal == Workspace::Personal::show) return true;
    const bool personal = Privacy::isHome(item, rules_, isChild());
    return workspace_.personal == Workspace::Personal::only ? personal : !personal;
}

bool WorkspaceFilter::allows(const Item& item) const {
    // The key hashes the whole path: make it once, and only when a set needs it.
    std::optional<std::int64_t> key;
    const auto keyed = [&] {
        if (!key) key = item.thumbKey();
        return *key;
    };
    return test(
        item, [&] { return !children_.empty() && children_.contains(keyed()); },
        [&] { return !nsfw_.empty() && nsfw_.contains(keyed()); });
}

// For callers that already hold the item's flags, so its key is not computed. These flags can
// carry the nsfw bit whatever the workspace says, hence the hideNSFW test here.
bool WorkspaceFilter::allows(const Item& item, std::uint8_t flags) const {
    return test(
        item, [&] { return (flags & Privacy::child) != 0; },
        [&] { return workspace_.hideNSFW && (flags & Privacy::nsfw) != 0; });
}

namespace {

// What one folder's tests gave in a pass; 0 means not made yet.
enum FolderVerdict : std::uint8_t {
    // Set in each verdict, so a folder with no other bit still differs from 0 and is not worked
    // out again.
    made = 1,
    hidden = 2, // outside the sources, switched off or left out by name
    work = 4,
    home = 8,
    shared = 16,
    word = 32,
};

} // namespace

std::uint8_t WorkspaceFilter::folderVerdict(const FilterList::Folder& folder) const {
    // A path begins with a prefix ending in "/" exactly when its folder does.
    const auto startsWith = [&](const std::string& prefix) { return folder.text.starts_with(prefix); };
    if (within_ && std::none_of(within_->begin(), within_->end(), startsWith)) return made | hidden;
    if (std::any_of(off_.begin(), off_.end(), startsWith)) return made | hidden;
    // A path without a slash has no folder name to exclude, the same rule as in test().
    if (!folder.slashless) {
        for (const auto& name : excluded_) {
            if (folder.lower.find(name) != std::string::npos) return made | hidden;
        }
    }
    std::uint8_t v = made;
    if (std::any_of(workFolders_.begin(), workFolders_.end(), startsWith)) v |= work;
    if (std::any_of(homeFolders_.begin(), homeFolders_.end(), startsWith)) v |= home;
    if (folder.sharedDrive) v |= shared;
    if (folder.personalWord) v |= word;
    return v;
}

std::vector<bool> WorkspaceFilter::allows(const FilterList& list) const {
    return allows(list, list.flagsByPosition(flagged_));
}

// `flags` needs one entry per item, in list order; it is indexed without a check. The result has
// the same order. Each folder is judged when its first item of a kind that is not hidden comes up,
// and the verdict is reused for the rest.
std::vector<bool> WorkspaceFilter::allows(const FilterList& list, const std::vector<std::uint8_t>& flags) const {
    std::vector<bool> out(list.size(), false);
    std::vector<std::uint8_t> verdicts(list.folders_.size(), 0);
    // Folders that hold one of the rules' home files; only their items are looked up.
    std::vector<bool> listedIn(list.folders_.size(), false);
    for (const auto& file : rules_.homeFiles) {
        const std::size_t slash = file.rfind('/');
        if (slash == std::string::npos) {
            // A home file without a slash can only equal a path without one, so all folders of
            // that sort are marked.
            for (std::size_t f = 0; f < list.folders_.size(); ++f) listedIn[f] = listedIn[f] || list.folders_[f].slashless;
        } else if (const auto it = list.folderIDs_.find(std::string_view(file).substr(0, slash + 1));
                   it != list.folderIDs_.end()) {
            listedIn[it->second] = true;
        }
    }

    // Offers the questions isHomeByFacts asks, answered from the folder's verdict and the entry
    // instead of from the path.
    struct Facts {
        const FilterList& list;
        const FilterList::Entry& entry;
        const Privacy::Rules& rules;
        bool listedHere;
        std::uint8_t verdict;
        bool listed() const {
            // listedHere is tested first, so the full path is put together only in folders known
            // to hold a home file.
            return listedHere && rules.homeFiles.contains(list.folders_[entry.folder].text + std::string(list.name(entry)));
        }
        bool inWorkFolder() const { return verdict & work; }
        bool inHomeFolder() const { return verdict & home; }
        bool onSharedDrive() const { return verdict & shared; }
        bool cameraName() const { return entry.cameraName; }
        bool personalFolder() const { return verdict & word; }
    };
    for (std::size_t i = 0; i < list.entries_.size(); ++i) {
        const FilterList::Entry& e = list.entries_[i];
        if (hiddenKinds_ & (1u << kinds::rawValue(e.kind))) continue;
        // A reference, so the verdict stored below serves later items of the folder.
        std::uint8_t& verdict = verdicts[e.folder];
        if (!verdict) verdict = folderVerdict(list.folders_[e.folder]);
        if (verdict & hidden) continue;
        if (workspace_.hideNSFW && (flags[i] & Privacy::nsfw)) continue;
        if (workspace_.personal == Workspace::Personal::show) {
            out[i] = true;
            continue;
        }
        const Facts facts{list, e, rules_, listedIn[e.folder], verdict};
        const bool personal = Privacy::isHomeByFacts(e.kind, rules_, facts, (flags[i] & Privacy::child) != 0);
        out[i] = workspace_.personal == Workspace::Personal::only ? personal : !personal;
    }
    return out;
}

} // namespace vitrine
