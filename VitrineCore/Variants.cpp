#include "VitrineCore/Variants.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace vitrine {
namespace {

const std::unordered_set<std::string>& formatFolders() {
    static const std::unordered_set<std::string> names{
        "eps", "png", "svg",    "jpg",  "jpeg",  "pdf",     "ai",    "psd", "tif", "tiff",
        "webp", "vector", "raster", "rgb", "cmyk", "pms", "pantone", "print", "web", "digital"};
    return names;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The ranked extensions in preference order, each with its rank.
const std::vector<std::pair<std::string, int>>& rankedFormats() {
    static const std::vector<std::pair<std::string, int>> list = [] {
        const std::vector<std::vector<const char*>> ranks{
            {"svg"}, {"png"}, {"eps"}, {"ai"}, {"pdf"}, {"psd"}, {"psb"}, {"tif", "tiff"}, {"webp"}, {"jpg", "jpeg"},
            {"gif"}, {"heic"}, {"cr2", "cr3", "arw", "nef", "dng", "raf", "orf", "rw2"}};
        std::vector<std::pair<std::string, int>> out;
        for (std::size_t r = 0; r < ranks.size(); ++r)
            for (const char* e : ranks[r]) out.emplace_back(e, static_cast<int>(r));
        return out;
    }();
    return list;
}

// Lower-case extension to its place in rankedFormats().
const std::unordered_map<std::string, std::uint8_t>& formatPlaces() {
    static const std::unordered_map<std::string, std::uint8_t> places = [] {
        std::unordered_map<std::string, std::uint8_t> out;
        const auto& ranked = rankedFormats();
        for (std::size_t i = 0; i < ranked.size(); ++i) out.emplace(ranked[i].first, static_cast<std::uint8_t>(i));
        return out;
    }();
    return places;
}

// What a variant key is made of: the folder and the stem as found, and the
// place of the ranked extension.
struct KeyParts {
    std::string_view folder;
    std::string_view stem;
    std::uint8_t format = 0;
};

std::optional<KeyParts> keyParts(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const auto& places = formatPlaces();
    const auto place = places.find(platform::lowerText(name.substr(dot + 1)));
    if (place == places.end()) return std::nullopt;
    return KeyParts{path.substr(0, slash), name.substr(0, dot), place->second};
}

// The folder part of a key: trailing format folders dropped, lower-cased.
// Lower-casing the parts on their own gives the text of the whole, as "/"
// ends every case context.
std::string folderKey(std::string_view folder) {
    while (true) {
        const auto s = folder.rfind('/');
        if (s == std::string_view::npos || !Variants::isFormatFolder(folder.substr(s + 1))) break;
        folder = folder.substr(0, s);
    }
    return platform::lowerText(folder);
}

} // namespace

const std::unordered_map<std::string, int>& Variants::rank() {
    static const std::unordered_map<std::string, int> table(rankedFormats().begin(), rankedFormats().end());
    return table;
}

bool Variants::isFormatFolder(std::string_view name) {
    std::string s = platform::lowerText(name);
    std::string_view v = s;
    while (!v.empty()) {
        const char c = v.front();
        std::size_t len = 1;
        if (c == '_' || c == ' ' || c == '.' || c == '-') {
            v.remove_prefix(1);
        } else if (platform::startsWithNumber(v, len)) {
            v.remove_prefix(len);
        } else {
            break;
        }
    }
    if (v.ends_with(" files")) v.remove_suffix(6);
    if (v.ends_with(" file")) v.remove_suffix(5);
    return formatFolders().contains(std::string(v));
}

std::optional<std::string> Variants::key(const Item& item) {
    const auto parts = keyParts(item.path);
    if (!parts) return std::nullopt;
    std::string k = folderKey(parts->folder);
    k += '/';
    k += platform::lowerText(parts->stem);
    return k;
}

// ---- Grouping

Variants::Grouping::Grouping(const std::vector<Item>& items) {
    if (items.size() >= Collapsed::none) throw std::length_error("too many items to group");
    const auto count = static_cast<std::uint32_t>(items.size());
    groupOf_.assign(count, Collapsed::none);
    format_.assign(count, 0);

    // Every key once, sorted by its hash with the position: a sort of flat
    // entries keeps clear of the cache misses of a map node per key, and
    // each run of one key comes out in list order. The keys are made in
    // chunks side by side, each into an arena of its own, the folder part
    // once per folder of the chunk.
    struct Entry {
        std::uint64_t hash;
        std::uint32_t position;
        auto operator<=>(const Entry&) const = default;
    };
    constexpr std::size_t chunks = 8;
    const std::size_t per = (count + chunks - 1) / chunks; // parallelChunks' chunk size
    std::vector<std::string> arenas(chunks);
    std::vector<std::pair<std::size_t, std::uint32_t>> spans(count); // by position: offset and length of its key
    std::vector<std::vector<Entry>> found(chunks);
    platform::parallelChunks(count, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::string& arena = arenas[c];
        std::unordered_map<std::string_view, std::string> folders;
        for (auto p = static_cast<std::uint32_t>(begin); p < end; ++p) {
            const auto parts = keyParts(items[p].path);
            if (!parts) continue;
            format_[p] = parts->format;
            auto folder = folders.find(parts->folder);
            if (folder == folders.end()) folder = folders.emplace(parts->folder, folderKey(parts->folder)).first;
            const std::size_t from = arena.size();
            arena += folder->second;
            arena += '/';
            arena += platform::lowerText(parts->stem);
            const std::string_view key = std::string_view(arena).substr(from);
            spans[p] = {from, static_cast<std::uint32_t>(key.size())};
            found[c].push_back({std::hash<std::string_view>{}(key), p});
        }
    });
    std::vector<Entry> entries;
    for (const auto& part : found) entries.insert(entries.end(), part.begin(), part.end());
    platform::parallelSort(entries.begin(), entries.end(), std::less<>{});
    const auto keyOf = [&](std::uint32_t p) {
        return std::string_view(arenas[p / per]).substr(spans[p].first, spans[p].second);
    };

    // Runs of one hash, split by key where two keys share a hash.
    std::vector<std::uint32_t> byKey;
    byKey.reserve(entries.size());
    std::vector<std::uint32_t> at{0};
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].hash == entries[i].hash) ++j;
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(i), last = entries.begin() + static_cast<std::ptrdiff_t>(j);
        if (std::any_of(first + 1, last, [&](const Entry& e) { return keyOf(e.position) != keyOf(first->position); }))
            std::stable_sort(first, last, [&](const Entry& x, const Entry& y) { return keyOf(x.position) < keyOf(y.position); });
        for (auto it = first; it != last; ++it) {
            if (it != first && keyOf(it->position) != keyOf((it - 1)->position))
                at.push_back(static_cast<std::uint32_t>(byKey.size()));
            byKey.push_back(it->position);
        }
        at.push_back(static_cast<std::uint32_t>(byKey.size()));
        i = j;
    }

    const auto& ranked = rankedFormats();
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const Item& x = items[a];
        const Item& y = items[b];
        if (x.cloud != y.cloud) return !x.cloud;
        const int ra = ranked[format_[a]].second, rb = ranked[format_[b]].second;
        if (ra != rb) return ra < rb;
        if (x.mtime != y.mtime) return x.mtime > y.mtime;
        return x.path < y.path;
    };
    for (std::size_t key = 0; key + 1 < at.size(); ++key) {
        const auto first = byKey.begin() + at[key], last = byKey.begin() + at[key + 1];
        std::uint32_t formats = 0;
        for (auto it = first; it != last; ++it) formats |= 1u << format_[*it];
        // One format in the whole list is one format in every part of it.
        if (std::popcount(formats) < 2) continue;
        const auto group = static_cast<std::uint32_t>(starts_.size() - 1);
        const auto from = members_.size();
        members_.insert(members_.end(), first, last);
        std::stable_sort(members_.begin() + static_cast<std::ptrdiff_t>(from), members_.end(), before);
        starts_.push_back(static_cast<std::uint32_t>(members_.size()));
        for (auto it = first; it != last; ++it) groupOf_[*it] = group;
    }
}

Variants::Collapsed Variants::Grouping::collapse(std::span<const std::uint32_t> positions,
                                                 const std::function<bool(std::uint32_t)>& prefer) const {
    constexpr std::size_t chunks = 8;
    const auto count = static_cast<std::uint32_t>(size());
    const auto groups = static_cast<std::uint32_t>(starts_.size() - 1);
    if (std::ranges::any_of(positions, [&](std::uint32_t p) { return p >= count; }))
        throw std::invalid_argument("a position outside the grouping's list");

    // Where each position stands in `positions`; none when it is not there.
    std::vector<std::uint32_t> at(count, Collapsed::none);
    platform::parallelChunks(positions.size(), chunks, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) at[positions[i]] = static_cast<std::uint32_t>(i);
    });

    // Each group over its members that are there, side by side: it is not
    // met, it leaves every member standing alone (one format only), or it
    // collapses under its preferred member, shown where the group is first met.
    enum : std::uint8_t { unmet, alone, collapsed };
    std::vector<std::uint8_t> state(groups, unmet);
    std::vector<std::uint32_t> lead(groups, Collapsed::none), first(groups, Collapsed::none);
    // A collapsed group: where it is first met, and its members in
    // `members[chunk]` from `from`, in preference order.
    struct Kept {
        std::uint32_t first;
        std::uint32_t chunk;
        std::size_t from;
        std::size_t size;
        bool operator<(const Kept& other) const { return first < other.first; }
    };
    std::vector<std::vector<std::uint32_t>> members(chunks);
    std::vector<std::vector<Kept>> kept(chunks);
    platform::parallelChunks(groups, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> group;
        for (std::size_t g = begin; g < end; ++g) {
            group.clear();
            std::uint32_t formats = 0, met = Collapsed::none;
            for (std::uint32_t i = starts_[g]; i < starts_[g + 1]; ++i) {
                const std::uint32_t m = members_[i];
                if (at[m] == Collapsed::none) continue;
                group.push_back(m);
                formats |= 1u << format_[m];
                met = std::min(met, at[m]);
            }
            if (group.empty()) continue;
            // The same format twice (two format folders): every member stands alone.
            if (std::popcount(formats) < 2) {
                state[g] = alone;
                continue;
            }
            state[g] = collapsed;
            if (prefer) std::stable_partition(group.begin(), group.end(), prefer);
            lead[g] = group.front();
            first[g] = met;
            kept[c].push_back({met, static_cast<std::uint32_t>(c), members[c].size(), group.size()});
            members[c].insert(members[c].end(), group.begin(), group.end());
        }
    });

    // The shown items in the order of `positions`, chunk by chunk.
    std::vector<std::vector<std::uint32_t>> shown(chunks);
    platform::parallelChunks(positions.size(), chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t p = positions[i];
            const std::uint32_t g = groupOf_[p];
            if (g == Collapsed::none || state[g] != collapsed) shown[c].push_back(p);
            else if (first[g] == i) shown[c].push_back(lead[g]);
        }
    });
    Collapsed out;
    out.shown.reserve(positions.size());
    for (const auto& part : shown) out.shown.insert(out.shown.end(), part.begin(), part.end());

    // The collapsed groups numbered in the order they are first met.
    std::vector<Kept> all;
    for (const auto& part : kept) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    out.groupOf.assign(count, Collapsed::none);
    for (const Kept& k : all) {
        const auto id = static_cast<std::uint32_t>(out.starts.size() - 1);
        const auto from = members[k.chunk].begin() + static_cast<std::ptrdiff_t>(k.from);
        for (auto m = from; m != from + static_cast<std::ptrdiff_t>(k.size); ++m) out.groupOf[*m] = id;
        out.members.insert(out.members.end(), from, from + static_cast<std::ptrdiff_t>(k.size));
        out.starts.push_back(static_cast<std::uint32_t>(out.members.size()));
    }
    return out;
}

// ---- Collapsed

std::span<const std::uint32_t> Variants::Collapsed::group(std::uint32_t position) const {
    if (position >= groupOf.size() || groupOf[position] == none) return {};
    const std::uint32_t g = groupOf[position];
    return std::span<const std::uint32_t>(members).subspan(starts[g], starts[g + 1] - starts[g]);
}

std::optional<std::uint32_t> Variants::Collapsed::hiddenUnder(std::uint32_t position) const {
    const auto g = group(position);
    if (g.empty() || g.front() == position) return std::nullopt;
    return g.front();
}

std::optional<Variants::Collapsed> Variants::Collapsed::reordered(std::span<const std::uint32_t> positions) const {
    const std::size_t groups = starts.size() - 1;
    if (positions.size() != shown.size() + members.size() - groups) return std::nullopt;
    // What was collapsed: the shown positions and every member of a group.
    std::vector<std::uint8_t> in(groupOf.size(), 0);
    for (const std::uint32_t p : shown) in[p] = 1;
    for (const std::uint32_t p : members) in[p] = 1;

    Collapsed out;
    out.shown.reserve(shown.size());
    out.members.reserve(members.size());
    out.starts.reserve(starts.size());
    out.groupOf.assign(groupOf.size(), none);
    for (const std::uint32_t p : positions) {
        // Equal counts and each position met once and collapsed here: the same set.
        if (p >= in.size() || in[p] != 1) return std::nullopt;
        in[p] = 2;
        const std::uint32_t g = groupOf[p];
        if (g == none) {
            out.shown.push_back(p);
            continue;
        }
        const std::uint32_t lead = members[starts[g]];
        if (out.groupOf[lead] != none) continue; // the group was met before
        // Groups are numbered in the order they are first met.
        const auto id = static_cast<std::uint32_t>(out.starts.size() - 1);
        for (std::uint32_t i = starts[g]; i < starts[g + 1]; ++i) {
            out.members.push_back(members[i]);
            out.groupOf[members[i]] = id;
        }
        out.starts.push_back(static_cast<std::uint32_t>(out.members.size()));
        out.shown.push_back(lead);
    }
    return out;
}

Variants::Grouped Variants::Collapsed::grouped(const std::vector<Item>& items, bool copyShown) const {
    Grouped out;
    const std::size_t groups = starts.size() - 1;
    const auto memberMap = [&] {
        out.members.reserve(groups);
        for (std::size_t g = 0; g < groups; ++g) {
            std::vector<Item> ordered;
            ordered.reserve(starts[g + 1] - starts[g]);
            for (std::uint32_t i = starts[g]; i < starts[g + 1]; ++i) ordered.push_back(items.at(members[i]));
            out.members.emplace(items.at(members[starts[g]]).path, std::move(ordered));
        }
    };
    const auto hiddenMap = [&] {
        out.hiddenUnder.reserve(members.size() - groups);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::string& lead = items.at(members[starts[g]]).path;
            for (std::uint32_t i = starts[g] + 1; i < starts[g + 1]; ++i)
                out.hiddenUnder.emplace(items.at(members[i]).path, lead);
        }
    };
    // The maps are made beside the copy of a large list of shown items, or
    // beside each other when they are large themselves.
    if ((copyShown ? shown.size() : members.size()) < 4096) {
        memberMap();
        hiddenMap();
        if (copyShown) out.shown = itemsAt(items, shown);
        return out;
    }
    std::jthread byLead(memberMap), byHidden(hiddenMap);
    if (copyShown) out.shown = itemsAt(items, shown);
    byLead.join();
    byHidden.join();
    return out;
}

Variants::Grouped Variants::collapse(const std::vector<Item>& items, const std::function<bool(const Item&)>& prefer) {
    const Grouping grouping(items);
    std::vector<std::uint32_t> all(items.size());
    std::iota(all.begin(), all.end(), 0u);
    std::function<bool(std::uint32_t)> preferAt;
    if (prefer) preferAt = [&](std::uint32_t p) { return prefer(items[p]); };
    return grouping.collapse(all, preferAt).grouped(items);
}

std::vector<std::string> Variants::formats(const std::vector<Item>& items) {
    std::set<std::string> seen;
    for (const Item& item : items) seen.insert(asciiUpper(item.ext()));
    return {seen.begin(), seen.end()};
}

} // namespace vitrine
