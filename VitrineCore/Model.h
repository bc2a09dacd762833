// The plain values every part of the core passes around: items, kinds,
// roots, metadata, collections, the item key and the sort orders.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vitrine {

// File-system flag of a file whose contents are online-only.
inline constexpr std::uint32_t SF_DATALESS = 0x40000000u;

enum class Kind : std::uint8_t { design = 0, vector = 1, image = 2, video = 3, layout = 4, document = 5, model3d = 6 };

namespace kinds {
inline constexpr std::array<Kind, 7> allCases{Kind::design, Kind::vector,   Kind::image,  Kind::video,
                                              Kind::layout, Kind::document, Kind::model3d};
std::optional<Kind> fromRaw(int raw);
inline constexpr std::uint8_t rawValue(Kind k) { return static_cast<std::uint8_t>(k); }
std::string_view label(Kind k);
// Symbol name of the kind's icon; the app maps it to an icon.
std::string_view icon(Kind k);
// Lower-case extension without its dot to kind; built once, read without locks.
const std::unordered_map<std::string, Kind>& byExt();
std::optional<Kind> forExtension(std::string_view lowerExt);
} // namespace kinds

struct Item {
    std::int64_t id = 0;
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    Kind kind = Kind::image;
    bool cloud = false;

    // FNV-1a 64 over path bytes, mtime and size (little-endian), top bit cleared.
    static std::int64_t key(std::string_view path, std::int64_t mtime, std::int64_t size);

    std::int64_t thumbKey() const { return key(path, mtime, size); }
    std::string_view name() const;
    std::string_view ext() const;
    std::string spokenLabel(int rating) const;
    bool operator==(const Item&) const = default;
};

// The text after the last "/" of a path (the whole path when it has none).
std::string_view fileName(std::string_view path);
// The text after the last "." of a name, empty when none.
std::string_view fileExtension(std::string_view name);

enum class RootKind { local, drive, volume, custom };

namespace rootKinds {
std::string_view rawValue(RootKind k);
std::optional<RootKind> fromRaw(std::string_view raw);
} // namespace rootKinds

struct Root {
    std::string path;
    std::string label;
    RootKind kind = RootKind::local;
    bool operator==(const Root&) const = default;
};

struct Meta {
    long rating = 0;
    std::vector<std::string> tags;
    std::string note;
    bool isEmpty() const { return rating == 0 && tags.empty() && note.empty(); }
    bool operator==(const Meta&) const = default;
};

struct FileCollection {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> paths;
    bool operator==(const FileCollection&) const = default;
};

enum class Sorting { newest = 0, name = 1, largest = 2, rating = 3 };

namespace sortings {
inline constexpr std::array<Sorting, 4> allCases{Sorting::newest, Sorting::name, Sorting::largest, Sorting::rating};
std::optional<Sorting> fromRaw(int raw);
std::string_view label(Sorting s);
// A new list in the order; stable, keys computed once per item. The rating
// lookup is called only for Sorting::rating, once per item.
std::vector<Item> apply(Sorting s, const std::vector<Item>& items,
                        const std::function<int(const std::string&)>& rating);
} // namespace sortings

// The items at `positions` of `items`, in that order, copied side by side.
// Throws std::out_of_range for a position outside `items`.
std::vector<Item> itemsAt(const std::vector<Item>& items, std::span<const std::uint32_t> positions);

// Natural order of byte sequences: digit runs compare by value.
int naturalCompare(std::string_view a, std::string_view b);
// A byte string whose plain byte order is the natural order of the texts
// (equal exactly when naturalCompare finds them equal): each digit run
// becomes "0", its length without leading zeros in four bytes, then those
// digits.
std::string naturalKey(std::string_view text);

// The sort keys of one item list, worked out once per list: every item's
// rank in the name order (folded, natural) and in the size order, equal
// keys sharing a rank. Ordering any part of the list is then a pass over
// integers that gives exactly what sortings::apply gives for those items.
class SortRanks {
public:
    SortRanks() = default;
    explicit SortRanks(const std::vector<Item>& items);

    std::size_t size() const { return name_.rank.size(); }
    // The items at `positions` of the list (each at most once) in order `s`,
    // as positions; ties keep the order of `positions`. `rating` is asked
    // once per position, for Sorting::rating only. Throws
    // std::invalid_argument for a position outside the list.
    std::vector<std::uint32_t> apply(Sorting s, std::span<const std::uint32_t> positions,
                                     const std::function<int(std::uint32_t)>& rating) const;

private:
    struct Order {
        std::vector<std::uint32_t> rank;   // by position
        std::vector<std::uint32_t> sorted; // every position in the order, ties by position
    };
    std::vector<std::uint32_t> ordered(const Order& order, std::span<const std::uint32_t> positions) const;

    Order name_, size_;
};

} // namespace vitrine

template <> struct std::hash<vitrine::Root> {
    std::size_t operator()(const vitrine::Root& r) const noexcept {
        std::size_t h = std::hash<std::string>{}(r.path);
        h = h * 31 + std::hash<std::string>{}(r.label);
        return h * 31 + static_cast<std::size_t>(r.kind);
    }
};
