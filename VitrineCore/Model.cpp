#include "VitrineCore/Model.h"

#include "Platform/Text.h"

#include <algorithm>
#include <numeric>

namespace vitrine {

namespace kinds {

std::optional<Kind> fromRaw(int raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view label(Kind k) {
    static constexpr std::array<std::string_view, 7> labels{"Design", "Vector",    "Image",   "Video",
                                                            "Layout", "Documents", "3D & CAD"};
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
        for (const auto& [kind, exts] : lists)
            for (const char* e : exts) t[e] = kind;
        return t;
    }();
    return table;
}

std::optional<Kind> forExtension(std::string_view lowerExt) {
    const auto& t = byExt();
    if (auto it = t.find(std::string(lowerExt)); it != t.end()) return it->second;
    return std::nullopt;
}

} // namespace kinds

std::int64_t Item::key(std::string_view path, std::int64_t mtime, std::int64_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    for (unsigned char b : path) h = (h ^ b) * prime;
    for (std::int64_t v : {mtime, size}) {
        auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) h = (h ^ ((u >> (8 * i)) & 0xff)) * prime;
    }
    return static_cast<std::int64_t>(h & 0x7fffffffffffffffull);
}

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view fileExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view Item::name() const { return fileName(path); }
std::string_view Item::ext() const { return fileExtension(name()); }

std::string Item::spokenLabel(int rating) const {
    std::string s(name());
    s += ", ";
    s += kinds::label(kind);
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
    return "local";
}

std::optional<RootKind> fromRaw(std::string_view raw) {
    for (RootKind k : {RootKind::local, RootKind::drive, RootKind::volume, RootKind::custom})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

} // namespace rootKinds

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
            if (la != lb) return static_cast<int>(la - lb);
            for (; i < ei; ++i, ++j) {
                if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[j]);
            }
            continue;
        }
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        ++i;
        ++j;
    }
    return static_cast<int>(static_cast<std::ptrdiff_t>(a.size() - i) - static_cast<std::ptrdiff_t>(b.size() - j));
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
        for (const Item& it : items) keys.push_back(rating ? rating(it.path) : 0);
        return orderBy(items, keys, [](int l, int r) { return l > r; });
    }
    }
    return items;
}

} // namespace sortings

} // namespace vitrine
