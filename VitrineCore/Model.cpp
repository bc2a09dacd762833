/*
 * Holds the fixed tables for file kinds and sort orders, the item's key and labels, and the
 * ordering of item lists. Names are ordered with digit runs taken as numbers, in two ways that
 * must agree: naturalCompare works on two texts directly, while naturalKey turns a text into bytes
 * whose plain comparison gives the same order. SortRanks does the expensive sorting once for a
 * list and then orders selections of positions from the stored ranks. The functions in sortings
 * order a list of items directly, without such preparation.
 */
#include "VitrineCore/Model.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vitrine {

namespace kinds {

// The check must come before the cast, as label and icon index seven-element arrays without one. A
// new kind needs this limit and both arrays extended.
std::optional<Kind> fromRaw(int raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view label(Kind k) {
    static constexpr std::array<std::string_view, 7> labels{"Design", "Vector",    "Image",   "Video",
                                                            "Layout", "Documents", "3D & CAD"};
    // The labels stand in the order of the raw values, so moving an entry renames a kind.
    return labels[rawValue(k)];
}

std::string_view icon(Kind k) {
    static constexpr std::array<std::string_view, 7> icons{"square.3.layers.3d", "scribble.variable", "photo", "film",
                                                           "doc.richtext",       "doc.text",          "cube"};
    return icons[rawValue(k)];
}

const std::unordered_map<std::string, Kind>& byExt() {
    // Built once (thread-safe static initialisation), read-only afterwards.
    static const std::unordered_map<std::string, Kind> table = [] {
        const std::array<std::pair<Kind, std::vector<const char*>>, 7> lists{{
            {Kind::design, {"psd", "psb", "afdesign", "afphoto", "af", "sketch", "xd", "fig", "xcf", "procreate"}},
            {Kind::vector, {"svg", "ai", "eps", "cdr"}},
            {Kind::image, {"png", "jpg", "jpeg", "gif", "webp", "tif", "tiff", "bmp", "heic", "avif", "cr2", "cr3",
                           "arw", "nef", "dng", "raf", "orf", "rw2"}},
            {Kind::video, {"mp4", "mov", "m4v", "webm", "mkv", "avi"}},
            {Kind::layout, {"indd", "indt", "idml", "afpub"}},
            {Kind::document, {"pdf", "pptx", "ppt", "docx", "doc", "xlsx", "xls", "key", "pages", "numbers"}},
            {Kind::model3d, {"skp", "dwg", "dxf", "3dm", "rvt", "blend", "obj", "fbx", "c4d", "stl", "usdz", "glb"}},
        }};
        std::unordered_map<std::string, Kind> t;
        // An extension entered under two kinds would silently get the later one.
        for (const auto& [kind, exts] : lists)
            for (const char* e : exts) t[e] = kind;
        return t;
    }();
    return table;
}

// Expects lower case without the dot, as the table is written: "png" is found, "PNG" and ".png"
// are not.
std::optional<Kind> forExtension(std::string_view lowerExt) {
    const auto& t = byExt();
    if (auto it = t.find(std::string(lowerExt)); it != t.end()) return it->second;
    return std::nullopt;
}

} // namespace kinds

// An FNV-1a hash over path, time and size, so a file that changes in either of the last two gets a
// new key. The same input must keep giving the same number wherever keys are stored, so neither
// the order of the parts nor the constants can change freely.
std::int64_t Item::key(std::string_view path, std::int64_t mtime, std::int64_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    for (unsigned char b : path) h = (h ^ b) * prime;
    for (std::int64_t v : {mtime, size}) {
        auto u = static_cast<std::uint64_t>(v);
        // Takes the low byte first by shifting, so the result does not depend on the machine's
        // byte order.
        for (int i = 0; i < 8; ++i) h = (h ^ ((u >> (8 * i)) & 0xff)) * prime;
    }
    // The top bit is cleared so the key is never negative as a signed 64-bit number.
    return static_cast<std::int64_t>(h & 0x7fffffffffffffffull);
}

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view fileExtension(std::string_view name) {
    // "a.tar.gz" gives "gz", ".profile" gives "profile", and a name without a dot or ending in one
    // gives an empty view. It needs the bare name, since a dot in a folder would count too; ext()
    // sees to that.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view Item::name() const { return fileName(path); }
std::string_view Item::ext() const { return fileExtension(name()); }

std::string Item::spokenLabel(int rating) const {
    std::string s(name());
    s += ", ";
    s += kinds::label(kind);
    // Optional parts are appended only when they apply; a rating of 0 is not spoken.
    if (cloud) s += ", online only";
    if (rating == 1) s += ", 1 star";
    else if (rating > 1) s += ", " + std::to_string(rating) + " stars";
    return s;
}

namespace rootKinds {

std::string_view rawValue(RootKind k) {
    switch (k) {
    case RootKind::local: return "local";
    case RootKind::drive: return "drive";
    case RootKind::volume: return "volume";
    case RootKind::custom: return "custom";
    }
    // Reached only by a value that is none of the enumerators.
    return "local";
}

std::optional<RootKind> fromRaw(std::string_view raw) {
    // Compares with rawValue's own texts, so the two directions cannot drift apart. A new root
    // kind has to be added to this list to be read back.
    for (RootKind k : {RootKind::local, RootKind::drive, RootKind::volume, RootKind::custom})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

} // namespace rootKinds

// Negative, zero or positive like strcmp, with digit runs compared by value: "img9" comes before
// "img10". Zero does not mean identical texts, since leading zeros are skipped and "a07" equals
// "a7".
int naturalCompare(std::string_view a, std::string_view b) {
    auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (isDigit(x) && isDigit(y)) {
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && isDigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const auto la = static_cast<std::ptrdiff_t>(ei - i), lb = static_cast<std::ptrdiff_t>(ej - j);
            // With the zeros gone the longer run is the larger number. No run is converted to an
            // integer, so its length cannot cause an overflow.
            if (la != lb) return static_cast<int>(la - lb);
            for (; i < ei; ++i, ++j) {
                if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[j]);
            }
            // Both positions are now past their runs. A run of zeros is empty by this point, so
            // "0" and "00" also come out equal here.
            continue;
        }
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        ++i;
        ++j;
    }
    // One text has ended; the one with something left is the greater, so "a" against "ab" gives
    // -1.
    return static_cast<int>(static_cast<std::ptrdiff_t>(a.size() - i) - static_cast<std::ptrdiff_t>(b.size() - j));
}

std::vector<Item> itemsAt(const std::vector<Item>& items, std::span<const std::uint32_t> positions) {
    // Checked in full before the work is split up, so that the chunks can index without a test.
    if (std::ranges::any_of(positions, [&](std::uint32_t p) { return p >= items.size(); }))
        throw std::out_of_range("a position outside the items");
    // Sized beforehand so that each chunk writes to its own slots and needs no lock.
    std::vector<Item> out(positions.size());
    platform::parallelChunks(positions.size(), 8, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // Positions in another order than the list's reach all over it:
            // the items and then their paths are fetched ahead.
            if (i + 16 < end) __builtin_prefetch(&items[positions[i + 16]]);
            // Reading the path pointer touches the item itself, which the line above asked for
            // eight rounds earlier.
            if (i + 8 < end) __builtin_prefetch(items[positions[i + 8]].path.data());
            out[i] = items[positions[i]];
        }
    });
    return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends to `out`, so many keys can share one buffer. A digit run becomes the marker '0', its
// length in four bytes and its digits without leading zeros: "a07" is written as 'a', '0', 0, 0,
// 0, 1, '7'.
void naturalKeyInto(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            out += text[i++];
            continue;
        }
        while (i < text.size() && text[i] == '0') ++i;
        std::size_t end = i;
        while (end < text.size() && isDigit(text[end])) ++end;
        const auto length = static_cast<std::uint32_t>(end - i);
        // The marker is itself a digit, so a number keeps its place against other characters:
        // after a space or a hyphen, before letters.
        out += '0';
        // Highest byte first, so comparing bytes compares the lengths before the digits: 9 has
        // length 1 and sorts before 10 with length 2.
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
        out.append(text.substr(i, end - i));
        i = end;
    }
}

} // namespace

std::string naturalKey(std::string_view text) {
    std::string out;
    naturalKeyInto(out, text);
    return out;
}

// ---- SortRanks

SortRanks::SortRanks(const std::vector<Item>& items) {
    // Positions and ranks are 32-bit, and ordered() packs a rank and a place into one 64-bit
    // number.
    if (items.size() >= UINT32_MAX) throw std::length_error("too many items to sort");
    const auto count = static_cast<std::uint32_t>(items.size());

    // Each name folded and keyed once, in chunks side by side; the first
    // eight bytes of a key, big-endian, decide most comparisons.
    constexpr std::size_t chunks = 8;
    std::vector<std::string> arenas(chunks);
    std::vector<std::string_view> keys(count);
    std::vector<std::uint64_t> heads(count);
    platform::parallelChunks(count, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        // Each chunk fills its own arena, so threads share no string. The views in `keys` point
        // into the arenas, which must live until both orders are made.
        std::string& arena = arenas[c];
        std::string folded;
        std::vector<std::size_t> ends;
        ends.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            folded.clear();
            platform::foldTextInto(folded, items[i].name());
            naturalKeyInto(arena, folded);
            // Only the offset is noted, because the arena may still move in memory as it grows.
            // The views are cut in the second loop, when it is complete.
            ends.push_back(arena.size());
        }
        std::size_t from = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t to = ends[i - begin];
            keys[i] = std::string_view(arena).substr(from, to - from);
            std::uint64_t head = 0;
            // The key "ab" gives 0x6162000000000000. Going through unsigned char keeps bytes above
            // 127 from turning negative.
            for (std::size_t b = 0; b < 8; ++b)
                head = head << 8 | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
            heads[i] = head;
            from = to;
        }
    });
    // A shorter key is padded with zero bytes, which sort before any byte it
    // could be compared with, so unequal heads order as the whole keys do.
    const auto byName = [&](std::uint32_t a, std::uint32_t b) {
        if (heads[a] != heads[b]) return heads[a] < heads[b];
        const int c = keys[a].compare(keys[b]);
        // Equal keys fall back to the place in the list. This makes the order total, so the
        // parallel sort need not be stable, and ordered() relies on ties being in list order.
        return c != 0 ? c < 0 : a < b;
    };
    const auto bySize = [&](std::uint32_t a, std::uint32_t b) {
        // Larger sizes come first, with ties in list order as for names.
        return items[a].size != items[b].size ? items[a].size > items[b].size : a < b;
    };
    const auto make = [count](Order& order, const auto& less, const auto& same) {
        order.sorted.resize(count);
        std::iota(order.sorted.begin(), order.sorted.end(), 0u);
        platform::parallelSort(order.sorted.begin(), order.sorted.end(), less);
        order.rank.resize(count);
        std::uint32_t rank = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Equal neighbours share a rank: sizes 9, 5, 5, 1 get ranks 0, 1, 1, 2. `less` never
            // reports a tie because of its fallback, so equality needs its own test.
            if (i > 0 && !same(order.sorted[i - 1], order.sorted[i])) ++rank;
            order.rank[order.sorted[i]] = rank;
        }
    };
    make(name_, byName, [&](std::uint32_t a, std::uint32_t b) { return keys[a] == keys[b]; });
    make(size_, bySize, [&](std::uint32_t a, std::uint32_t b) { return items[a].size == items[b].size; });
}

std::vector<std::uint32_t> SortRanks::ordered(const Order& order, std::span<const std::uint32_t> positions) const {
    const std::size_t count = size();
    bool ascending = true;
    // Strictly ascending also means without duplicates, which the marks below could not represent.
    for (std::size_t i = 1; i < positions.size() && ascending; ++i) ascending = positions[i] > positions[i - 1];
    std::vector<std::uint32_t> out;
    out.reserve(positions.size());
    // A large part in list order: one walk through the whole order, whose
    // ties are in list order too.
    if (ascending && positions.size() * 16 >= count) {
        // For 1600 ranked items this way is taken from 100 positions on. It costs one pass over
        // the list instead of a sort.
        std::vector<std::uint8_t> present(count, 0);
        for (const std::uint32_t p : positions) present[p] = 1;
        for (const std::uint32_t p : order.sorted)
            if (present[p]) out.push_back(p);
        return out;
    }
    // Otherwise the ranks sorted with the place in `positions` below them.
    std::vector<std::uint64_t> keyed(positions.size());
    // Rank 2 at place 5 becomes 0x200000005. Plain integer order then sorts by rank first and
    // keeps equal ranks in the order they were given.
    for (std::size_t i = 0; i < positions.size(); ++i)
        keyed[i] = static_cast<std::uint64_t>(order.rank[positions[i]]) << 32 | i;
    std::sort(keyed.begin(), keyed.end());
    // The low half is the place in `positions`, not the position itself, hence the lookup.
    for (const std::uint64_t k : keyed) out.push_back(positions[k & 0xFFFF'FFFFu]);
    return out;
}

std::vector<std::uint32_t> SortRanks::apply(Sorting s, std::span<const std::uint32_t> positions,
                                            const std::function<int(std::uint32_t)>& rating) const {
    // Needed before the ranks and marks are indexed, which happens without a check.
    if (std::ranges::any_of(positions, [&](std::uint32_t p) { return p >= size(); }))
        throw std::invalid_argument("a position outside the ranked list");
    switch (s) {
    case Sorting::name: return ordered(name_, positions);
    case Sorting::largest: return ordered(size_, positions);
    case Sorting::rating: {
        std::vector<int> stars(positions.size(), 0);
        // Ratings can change, so they are not ranked in advance. Each is asked for once, before
        // the sort, instead of in every comparison; without a function all count as 0 and the
        // given order stays.
        if (rating)
            for (std::size_t i = 0; i < positions.size(); ++i) stars[i] = rating(positions[i]);
        std::vector<std::uint32_t> order(positions.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return stars[a] != stars[b] ? stars[a] > stars[b] : a < b; });
        // Until here `order` holds places in `positions`; each is now replaced by the position
        // found there.
        for (std::uint32_t& i : order) i = positions[i];
        return order;
    }
    case Sorting::newest: break;
    }
    // Newest sorts nothing and hands the positions back as they came, so it rests on the list's
    // own order.
    return {positions.begin(), positions.end()};
}

namespace sortings {

std::optional<Sorting> fromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Sorting>(raw);
}

std::string_view label(Sorting s) {
    static constexpr std::array<std::string_view, 4> labels{"Newest", "Name", "Largest", "Top rated"};
    return labels[static_cast<int>(s)];
}

namespace {

// Sorts indexes by their keys and copies each item once at the end, instead of moving whole items
// during the sort. `keys` must match `items` place by place. The stable sort leaves equal keys in
// list order.
template <typename Key, typename Before>
std::vector<Item> orderBy(const std::vector<Item>& items, const std::vector<Key>& keys, Before before) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return before(keys[l], keys[r]); });
    std::vector<Item> out;
    out.reserve(items.size());
    for (std::size_t i : order) out.push_back(items[i]);
    return out;
}

} // namespace

std::vector<Item> apply(Sorting s, const std::vector<Item>& items,
                        const std::function<int(const std::string&)>& rating) {
    switch (s) {
    case Sorting::newest: return items;
    case Sorting::name: {
        std::vector<std::string> keys;
        keys.reserve(items.size());
        // Folded once per item here, since doing it in the comparison would repeat the work many
        // times.
        for (const Item& it : items) keys.push_back(platform::foldText(it.name()));
        return orderBy(items, keys, [](const std::string& l, const std::string& r) { return naturalCompare(l, r) < 0; });
    }
    case Sorting::largest: {
        std::vector<std::int64_t> keys;
        keys.reserve(items.size());
        for (const Item& it : items) keys.push_back(it.size);
        return orderBy(items, keys, [](std::int64_t l, std::int64_t r) { return l > r; });
    }
    case Sorting::rating: {
        std::vector<int> keys;
        keys.reserve(items.size());
        // Without a rating function each item counts as 0 and the stable sort returns the list
        // unchanged.
        for (const Item& it : items) keys.push_back(rating ? rating(it.path) : 0);
        return orderBy(items, keys, [](int l, int r) { return l > r; });
    }
    }
    return items;
}

} // namespace sortings

} // namespace vitrine
