/*
 * Writes a library file as a text line or as a JSON record, and finds the file that a tool's
 * arguments name. describe() and line() share the formatters for size and day and the lookup of
 * user data, while colours go only into the record. Neither changes the snapshot, and both leave
 * out ratings, tags and other optional details that are empty.
 */
#include "vitrine-mcp/Records.h"

#include "Platform/Text.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/ToolTable.h"

#include <cinttypes>
#include <cstdio>

namespace vitrine::mcp {

namespace matches {
// A text's position in rawTexts is its enum value, so that table and Match must keep the same
// order. Only an exact text is accepted; any other gives nothing.
std::optional<Match> fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < rawTexts.size(); ++i)
        if (rawTexts[i] == raw) return static_cast<Match>(i);
    return std::nullopt;
}
} // namespace matches

std::string mb(std::int64_t bytes) {
    char text[64];
    if (bytes >= 1'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1'000'000.0);
    } else {
        // Whole division drops the rest: 1,999 bytes give 1 KB and 999,999 give 999 KB, while 0 is
        // raised to 1 KB.
        std::int64_t kb = bytes / 1000;
        std::snprintf(text, sizeof text, "%" PRId64 " KB", kb < 1 ? std::int64_t{1} : kb);
    }
    return text;
}

std::vector<std::string> colourNames(std::uint16_t mask) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < colourNameList.size(); ++i)
        if (mask & (1u << i)) names.emplace_back(colourNameList[i]);
    return names;
}

// Division rounds toward zero, so a negative remainder takes off one more day: second -1 belongs
// to 1969-12-31, not to day 0.
std::string isoDay(std::int64_t seconds) {
    // Days since 1970 to a civil date (proleptic Gregorian), in 64-bit
    // arithmetic so no stored time can overflow it.
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    // The shift counts from 1 March of year 0, which puts a leap day at the end of its counted
    // year. For 1970-01-01 the sum is 719468: era 4, yoe 369, doy 306 and mp 10, so day 1 of month
    // 1 in counted year 1969.
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year counted from March, so they belong to the next calendar
    // year.
    if (month <= 2) ++year;
    char text[48];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64, year, month, day);
    return text;
}

namespace {

const Meta* metaOf(const Rec& rec, const Snapshot& snapshot) {
    auto it = snapshot.meta.find(rec.item.path);
    return it == snapshot.meta.end() ? nullptr : &it->second;
}

std::uint16_t maskOf(const Rec& rec, const Snapshot& snapshot) {
    // A file without a stored mask reads as having no colours.
    const std::uint16_t* mask = snapshot.colors.find(rec.item.thumbKey());
    return mask ? *mask : 0;
}

} // namespace

Json describe(const Rec& rec, const Snapshot& snapshot, std::optional<Match> match) {
    const Item& item = rec.item;
    Json record{{"name", std::string(item.name())},
                {"path", item.path},
                {"type", std::string(kinds::label(item.kind))},
                {"extension", platform::lowerText(item.ext())},
                {"size", mb(item.size)},
                {"modified", isoDay(item.mtime)},
                {"source", rec.rootLabel()},
                {"online_only", item.cloud}};
    if (const Meta* meta = metaOf(rec, snapshot)) {
        if (meta->rating > 0) record["rating"] = meta->rating;
        if (!meta->tags.empty()) record["tags"] = meta->tags;
        if (!meta->note.empty()) record["note"] = meta->note;
    }
    if (auto colours = colourNames(maskOf(rec, snapshot)); !colours.empty()) record["colours"] = colours;
    if (match) record["matched"] = std::string(matches::rawText(*match));
    return record;
}

std::string line(const Rec& rec, const Snapshot& snapshot, std::optional<Match> match) {
    const Item& item = rec.item;
    // Every library text is escaped: a name must not forge lines of its own.
    std::vector<std::string> parts{std::string(kinds::label(item.kind)), mb(item.size), "modified " + isoDay(item.mtime),
                                   escaped(rec.rootLabel())};
    // Name, folder and tag matches go unmarked in the text; describe() records whichever match it
    // is given.
    if (match == Match::text || match == Match::look || match == Match::weakLook)
        parts.push_back("matched: " + std::string(matches::rawText(*match)));
    if (item.cloud) parts.emplace_back("online-only");
    if (const Meta* meta = metaOf(rec, snapshot)) {
        if (meta->rating > 0) parts.push_back("\u2605" + std::to_string(meta->rating));
        if (!meta->tags.empty()) {
            std::string tags = "tags: ";
            for (std::size_t i = 0; i < meta->tags.size(); ++i) tags += (i ? ", " : "") + escaped(meta->tags[i]);
            parts.push_back(std::move(tags));
        }
    }
    std::string text = "- " + escaped(item.name()) + "  (";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " \u00b7 " : "") + parts[i];
    text += ")\n  " + escaped(item.path);
    return text;
}

const Rec& record(const Json& arguments, const Snapshot& snapshot) {
    auto path = arguments.find("path");
    if (path == arguments.end() || !path->is_string()) throw Failure("Missing path.");
    // Unknown and kept-out paths get the same message, so the answer does not tell them apart. The
    // returned reference points into the snapshot and must not outlive it.
    auto at = snapshot.find(path->get_ref<const std::string&>());
    if (!at || *at >= snapshot.recs.size())
        throw Failure("That path isn't in the vitrine (or it's a private file). Use search_files to find it.");
    return snapshot.recs[*at];
}

} // namespace vitrine::mcp
