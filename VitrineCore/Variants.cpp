#include "VitrineCore/Variants.h"

#include "Platform/Text.h"

#include <algorithm>
#include <set>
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

std::string lowerExt(const Item& item) { return platform::lowerText(item.ext()); }

} // namespace

const std::unordered_map<std::string, int>& Variants::rank() {
    static const std::unordered_map<std::string, int> table = [] {
        const std::vector<std::vector<const char*>> ranks{
            {"svg"}, {"png"}, {"eps"}, {"ai"}, {"pdf"}, {"psd"}, {"psb"}, {"tif", "tiff"}, {"webp"}, {"jpg", "jpeg"},
            {"gif"}, {"heic"}, {"cr2", "cr3", "arw", "nef", "dng", "raf", "orf", "rw2"}};
        std::unordered_map<std::string, int> t;
        for (std::size_t r = 0; r < ranks.size(); ++r)
            for (const char* e : ranks[r]) t[e] = static_cast<int>(r);
        return t;
    }();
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
    const std::string_view path = item.path;
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    if (!rank().contains(platform::lowerText(name.substr(dot + 1)))) return std::nullopt;
    const std::string_view stem = name.substr(0, dot);

    std::string_view folder = path.substr(0, slash);
    while (true) {
        const auto s = folder.rfind('/');
        if (s == std::string_view::npos || !isFormatFolder(folder.substr(s + 1))) break;
        folder = folder.substr(0, s);
    }
    std::string k(folder);
    k += '/';
    k += stem;
    return platform::lowerText(k);
}

Variants::Grouped Variants::collapse(const std::vector<Item>& items, const std::function<bool(const Item&)>& prefer) {
    Grouped out;
    std::vector<std::optional<std::string>> keys;
    keys.reserve(items.size());
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(key(items[i]));
        if (keys.back()) groups[*keys.back()].push_back(i);
    }

    const auto& ranks = rank();
    std::unordered_set<std::string> handled;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keys[i]) {
            out.shown.push_back(items[i]);
            continue;
        }
        const std::vector<std::size_t>& group = groups[*keys[i]];
        if (group.size() == 1) {
            out.shown.push_back(items[i]);
            continue;
        }
        if (handled.contains(*keys[i])) continue;

        struct Member {
            std::size_t index;
            bool preferred;
            int rank;
        };
        std::vector<Member> members;
        std::set<std::string> exts;
        for (std::size_t g : group) {
            std::string e = lowerExt(items[g]);
            const auto r = ranks.find(e);
            members.push_back({g, prefer && prefer(items[g]), r == ranks.end() ? 1000 : r->second});
            exts.insert(std::move(e));
        }
        if (exts.size() < 2) { // the same format twice: every member stands alone
            out.shown.push_back(items[i]);
            continue;
        }
        handled.insert(*keys[i]);
        std::stable_sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
            const Item& x = items[a.index];
            const Item& y = items[b.index];
            if (a.preferred != b.preferred) return a.preferred;
            if (x.cloud != y.cloud) return !x.cloud;
            if (a.rank != b.rank) return a.rank < b.rank;
            if (x.mtime != y.mtime) return x.mtime > y.mtime;
            return x.path < y.path;
        });
        const Item& first = items[members.front().index];
        out.shown.push_back(first);
        std::vector<Item> ordered;
        ordered.reserve(members.size());
        for (const Member& m : members) {
            ordered.push_back(items[m.index]);
            if (m.index != members.front().index) out.hiddenUnder[items[m.index].path] = first.path;
        }
        out.members[first.path] = std::move(ordered);
    }
    return out;
}

std::vector<std::string> Variants::formats(const std::vector<Item>& items) {
    std::set<std::string> seen;
    for (const Item& item : items) seen.insert(asciiUpper(item.ext()));
    return {seen.begin(), seen.end()};
}

} // namespace vitrine
