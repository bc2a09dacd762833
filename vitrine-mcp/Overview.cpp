/*
 * Turns one snapshot into the library's totals, given twice in the result: as readable text and as
 * structured fields. One walk over the records counts sources, kinds and online-only files, and a
 * second over the user data counts tags. The counts then pass through one shared sort, so the text
 * and the fields draw on the same numbers and the same shortened list of tags. Nothing is kept
 * between calls.
 */
#include "vitrine-mcp/Overview.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace vitrine::mcp {

namespace {

constexpr std::size_t maxTags = 50;

using Entry = std::pair<std::string, std::size_t>;

// Copies the map into a list because an unordered map can't be sorted in place. Ties fall back to
// the key, so equal counts still give a steady text: b 2, a 2, c 5 becomes c 5, a 2, b 2.
std::vector<Entry> byCount(const Counts& counts) {
    std::vector<Entry> entries(counts.begin(), counts.end());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return entries;
}

Json asObject(const std::vector<Entry>& entries) {
    Json object = Json::object();
    for (const auto& [key, count] : entries) object[key] = count;
    return object;
}

} // namespace

std::string countList(const Counts& counts) {
    std::string text;
    for (const auto& [key, count] : byCount(counts)) {
        if (!text.empty()) text += ", ";
        text += escaped(key) + " " + std::to_string(count);
    }
    return text;
}

Json overview(const Snapshot& snapshot) {
    // Counted on views and kind numbers first: one pass, no text copies.
    std::unordered_map<std::string_view, std::size_t> sources;
    // Indexed by a kind's raw value, so every raw value must stay below the number of kinds.
    std::array<std::size_t, kinds::allCases.size()> perKind{};
    std::size_t online = 0;
    for (const Rec& rec : snapshot.recs) {
        ++sources[rec.rootLabel()];
        ++perKind[kinds::rawValue(rec.item.kind)];
        if (rec.item.cloud) ++online;
    }
    Counts bySource, byType, tagCounts;
    for (const auto& [label, count] : sources) bySource[std::string(label)] = count;
    // Walking the kinds gives each count its label; kinds without files are left out.
    for (Kind kind : kinds::allCases)
        if (auto count = perKind[kinds::rawValue(kind)]) byType[std::string(kinds::label(kind))] = count;
    // Only the user data of visible files counts.
    for (const auto& [path, meta] : snapshot.meta)
        if (snapshot.byPath.contains(path))
            for (const auto& tag : meta.tags) ++tagCounts[tag];
    std::vector<Entry> topTags = byCount(tagCounts);
    // Cutting after the sort drops the least used tags: of 60, the last 10 go from both the text
    // and the fields.
    if (topTags.size() > maxTags) topTags.resize(maxTags);

    std::string text = std::to_string(snapshot.recs.size()) + " files (" + std::to_string(online) +
                       " online-only in Google Drive). " + std::to_string(snapshot.hidden) +
                       " files are kept out of this connector (personal, excluded, explicit or not yet checked).\n";
    text += "Sources: " + countList(bySource);
    text += "\nTypes: " + countList(byType);
    text += "\nTags: ";
    if (topTags.empty()) text += "none yet";
    for (std::size_t i = 0; i < topTags.size(); ++i)
        text += (i ? ", " : "") + escaped(topTags[i].first) + " (" + std::to_string(topTags[i].second) + ")";
    text += "\nCollections: ";
    if (snapshot.collections.empty()) text += "none yet";
    Json collections = Json::object();
    bool first = true;
    for (const auto& [name, paths] : snapshot.collections) {
        text += (first ? "" : ", ") + escaped(name) + " (" + std::to_string(paths.size()) + ")";
        first = false;
        collections[name] = paths.size();
    }

    Json structured{{"files", snapshot.recs.size()},
                    {"online_only", online},
                    {"by_source", asObject(byCount(bySource))},
                    {"by_type", asObject(byCount(byType))},
                    {"tags", asObject(topTags)},
                    {"collections", std::move(collections)}};
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
                {"structuredContent", std::move(structured)}};
}

} // namespace vitrine::mcp
