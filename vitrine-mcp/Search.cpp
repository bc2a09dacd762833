/*
 * Runs a file search over one snapshot and writes the answer as text and as structured records.
 * The arguments are first read into words and filters, and bad names fail there before any file is
 * walked. Hits are then gathered in up to three stages: words in names, paths and user data, then
 * words read in pictures, then how pictures look. Each stage marks or checks what earlier ones
 * found, so their order matters. Score bands keep the stages apart when sorting by relevance, and
 * the limit is applied only after sorting, so the total counts every hit.
 */
#include "vitrine-mcp/Search.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/SearchIndex.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Records.h"
#include "vitrine-mcp/Stdio.h"
#include "vitrine-mcp/ToolTable.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace vitrine::mcp {

namespace {

constexpr int defaultLimit = 20;
constexpr int maxLimit = 100;

// Points into the arguments, which must outlive the result. A key that is present with a JSON null
// still gives a pointer, so callers check the type themselves.
const Json* argument(const Json& arguments, const char* name) {
    auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::string> textArgument(const Json& arguments, const char* name) {
    const Json* value = argument(arguments, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// An unsigned number too large for the signed type is capped rather than wrapped to a negative
// one: a huge "limit" ends up as the largest allowed, not the smallest. Fractions and texts count
// as not given.
std::optional<std::int64_t> wholeArgument(const Json& arguments, const char* name) {
    const Json* value = argument(arguments, name);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

// Split at every space and comma, each word folded.
std::vector<std::string> queryWords(std::string_view query) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // The loop runs one step past the last character so the final word is closed too. In "red,
    // cup" the empty gap between comma and space adds no word, which leaves "red" and "cup".
    for (std::size_t i = 0; i <= query.size(); ++i) {
        if (i == query.size() || query[i] == ' ' || query[i] == ',') {
            if (i > start) words.push_back(SearchIndex::fold(query.substr(start, i - start)));
            start = i + 1;
        }
    }
    return words;
}

// The desktop program's test on folded text, so both programs match alike.
bool has(std::string_view haystack, std::string_view needle) { return SearchIndex::contains(haystack, needle); }

// An argument or a library name quoted in a failure's text.
std::string inQuotes(const std::string& text) { return "\"" + escaped(text) + "\""; }

// The index refers to the snapshot's records. The match stays empty when a search has filters but
// no words.
struct Hit {
    std::size_t index;
    double score;
    std::optional<Match> match;
};

// The filters of one search, read once.
struct Filters {
    std::optional<Kind> kind;
    std::unordered_set<std::string> extensions;
    std::optional<std::string> folder;
    // Zero means that no colour was asked for; otherwise one bit is set, at the colour's place in
    // colourNameList.
    std::uint16_t colourBit = 0;
    std::optional<std::string> tag;
    std::int64_t minRating = 0;
    // Null means no collection was asked for, while an empty collection is not null and lets no
    // file through; the set alone could not tell these apart. The pointer and the views in the set
    // borrow from the snapshot, so it must outlive the filters.
    const std::vector<std::string>* collectionPaths = nullptr;
    std::unordered_set<std::string_view> collection;
    // Start of day in Unix seconds. The first bound is included and the second is not: before
    // 2024-05-01 keeps files up to the end of 30 April, UTC.
    std::optional<std::int64_t> after, before;

    // Must name every filter that passes() tests, or a search using only the forgotten one would
    // be refused. A minimum rating of 0 or less is no filter.
    bool given() const {
        return kind || !extensions.empty() || folder || colourBit || tag || collectionPaths || minRating > 0 || after ||
               before;
    }

    bool passes(const Rec& rec, const Snapshot& snapshot) const {
        const Item& item = rec.item;
        if (kind && item.kind != *kind) return false;
        if (!extensions.empty() && !extensions.contains(platform::lowerText(item.ext()))) return false;
        if (after && item.mtime < *after) return false;
        if (before && item.mtime >= *before) return false;
        if (folder) {
            // Cuts the file's own name off the end of the folded path, so the folder filter can't
            // match on it: for work/cups/red.png only work/cups/ is searched. The min keeps the
            // cut within the text, as remove_suffix needs.
            std::string_view folderPart(rec.folded);
            folderPart.remove_suffix(std::min(rec.nameFolded().size(), folderPart.size()));
            if (!has(folderPart, *folder)) return false;
        }
        if (colourBit) {
            // A file with no stored colours fails a colour filter.
            const std::uint16_t* mask = snapshot.colors.find(item.thumbKey());
            if (!mask || !(*mask & colourBit)) return false;
        }
        if (collectionPaths && !collection.contains(item.path)) return false;
        if (minRating > 0 || tag) {
            // Ratings and tags live in the user data, so a file without any fails both filters.
            auto it = snapshot.meta.find(item.path);
            if (it == snapshot.meta.end()) return false;
            if (minRating > 0 && it->second.rating < minRating) return false;
            if (tag && std::none_of(it->second.tags.begin(), it->second.tags.end(),
                                    [&](const std::string& t) { return platform::lowerText(t) == *tag; }))
                return false;
        }
        return true;
    }
};

// Tags joined by spaces, a space and the note, folded; empty without user data.
std::string extraText(const Meta& meta) {
    std::string text;
    for (std::size_t i = 0; i < meta.tags.size(); ++i) text += (i ? " " : "") + meta.tags[i];
    text += " " + meta.note;
    return SearchIndex::fold(text);
}

// The extra text of every visible file that has user data, by index: one
// pass over the user data instead of a path lookup per file.
std::vector<std::string> extraTexts(const Snapshot& snapshot) {
    std::vector<std::string> texts(snapshot.recs.size());
    for (const auto& [path, meta] : snapshot.meta)
        if (auto at = snapshot.byPath.find(path); at && *at < texts.size()) texts[*at] = extraText(meta);
    return texts;
}

Filters readFilters(const Json& arguments, const Snapshot& snapshot) {
    Filters f;
    if (auto type = textArgument(arguments, "type")) {
        auto it = kindNames().find(platform::lowerText(*type));
        if (it == kindNames().end()) throw Failure("Unknown type " + inQuotes(*type) + ".");
        f.kind = it->second;
    }
    if (const Json* list = argument(arguments, "extensions"); list && list->is_array()) {
        for (const Json& entry : *list) {
            if (!entry.is_string()) continue;
            std::string ext = platform::lowerText(entry.get<std::string>());
            // Dots are trimmed at both ends, so ".JPG" and "jpg" ask for the same extension and
            // ".tar.gz" becomes "tar.gz". An entry of dots alone becomes the empty extension.
            auto first = ext.find_first_not_of('.');
            ext = first == std::string::npos ? std::string() : ext.substr(first, ext.find_last_not_of('.') - first + 1);
            f.extensions.insert(std::move(ext));
        }
    }
    if (auto folder = textArgument(arguments, "folder")) f.folder = SearchIndex::fold(*folder);
    if (auto colour = textArgument(arguments, "colour")) {
        std::string lower = platform::lowerText(*colour);
        if (lower == "gray") lower = "grey";
        auto it = std::find(colourNameList.begin(), colourNameList.end(), lower);
        if (it == colourNameList.end()) throw Failure("Unknown colour " + inQuotes(*colour) + ".");
        // The bit must follow the list order that colourNames() reads back: the third name gives 1
        // << 2, which is 4.
        f.colourBit = static_cast<std::uint16_t>(1u << (it - colourNameList.begin()));
    }
    if (auto tag = textArgument(arguments, "tag")) f.tag = platform::lowerText(*tag);
    f.minRating = wholeArgument(arguments, "min_rating").value_or(0);
    if (auto name = textArgument(arguments, "collection")) {
        std::string lower = platform::lowerText(*name);
        // Several names equal but for case: the first in text order.
        for (const auto& [stored, paths] : snapshot.collections) {
            if (platform::lowerText(stored) == lower) {
                f.collectionPaths = &paths;
                break;
            }
        }
        if (!f.collectionPaths) {
            std::string names;
            for (const auto& [stored, paths] : snapshot.collections) names += (names.empty() ? "" : ", ") + escaped(stored);
            throw Failure("No collection called " + inQuotes(*name) + ". Collections: " + (names.empty() ? "none" : names));
        }
        for (const auto& path : *f.collectionPaths) f.collection.insert(path);
    }
    // A day that can't be read leaves its side of the range open; it does not fail the search.
    f.after = parseDay(argument(arguments, "modified_after"));
    f.before = parseDay(argument(arguments, "modified_before"));
    return f;
}

} // namespace

// Built on the first call and shared by later ones. Keys are lower case, so callers must lower the
// text before looking it up. The extra names are written last and would replace a label with the
// same text.
const std::unordered_map<std::string, Kind>& kindNames() {
    static const std::unordered_map<std::string, Kind> table = [] {
        std::unordered_map<std::string, Kind> t;
        for (Kind kind : kinds::allCases) t[platform::lowerText(kinds::label(kind))] = kind;
        for (auto [name, kind] : {std::pair{"3d", Kind::model3d}, {"cad", Kind::model3d}, {"document", Kind::document},
                                  {"docs", Kind::document}, {"photo", Kind::image}, {"photos", Kind::image},
                                  {"images", Kind::image}, {"videos", Kind::video}, {"vectors", Kind::vector}})
            t[name] = kind;
        return t;
    }();
    return table;
}

std::optional<std::int64_t> parseDay(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // Only the first ten characters are read, so "2024-05-01T12:00" gives the same day as
    // "2024-05-01". The length check keeps the fixed positions below within the text.
    if (text.size() < 10) return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int n = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years but 1900 is not, so 2024-02-29 is accepted and 1900-02-29 gives
    // nothing.
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day > lengths[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
    // Days from civil (proleptic Gregorian), the inverse of the record's day.
    std::int64_t y = *year - (*month <= 2 ? 1 : 0);
    // For 1970-01-01 the year counted from March is 1969: era 4, yoe 369, mp 10, doy 306 and doe
    // 135080. Then 4 * 146097 + 135080 - 719468 is 0, the start of Unix time.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (*month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + *day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + doe - 719468) * 86400;
}

// The picture source may be null or not ready; the search then rests on words and filters alone.
// Throws Failure for an unknown type, colour or collection, and when neither words nor filters are
// given.
Json search(const Json& arguments, const Snapshot& snapshot, PictureSource* pictures,
            const LookCut& cut) {
    const std::string query = textArgument(arguments, "query").value_or("");
    // The look models take the text whole; words match folded.
    const std::string queryLower = platform::lowerText(query);
    const std::vector<std::string> words = queryWords(query);
    const Filters filters = readFilters(arguments, snapshot);
    // Clamped rather than refused: 0 gives 1 file and 500 gives 100.
    const std::int64_t limit =
        std::clamp<std::int64_t>(wholeArgument(arguments, "limit").value_or(defaultLimit), 1, maxLimit);
    const std::string sort = textArgument(arguments, "sort").value_or(words.empty() ? "newest" : "relevance");
    if (words.empty() && !filters.given()) throw Failure("Give a query or at least one filter.");
    const Json* contentArg = argument(arguments, "content");
    // Only an explicit false turns the picture stages off; a missing or non-boolean "content"
    // leaves them to the snapshot's setting.
    const bool pictureAsked = snapshot.contentOn && !(contentArg && contentArg->is_boolean() && !contentArg->get<bool>());

    // Stays empty without words, so it may be indexed only where words are known to exist.
    const std::vector<std::string> extras = words.empty() ? std::vector<std::string>() : extraTexts(snapshot);
    std::vector<Hit> hits;
    // Chars rather than vector<bool>, because chunks set their own elements at the same time and
    // packed bits would share memory between files.
    std::vector<char> wordMatched(snapshot.recs.size(), 0), textMatched(snapshot.recs.size(), 0);

    // Words: in the name 3, the path 1, the tags and note 2; all must match.
    // Large libraries are cut into chunks walked side by side, joined in order.
    const std::size_t n = snapshot.recs.size();
    const std::size_t chunks = n >= 20'000 ? 8 : 1;
    std::vector<std::vector<Hit>> parts(chunks);
    platform::parallelChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::vector<Hit>& part = parts[c];
        for (std::size_t i = begin; i < end; ++i) {
            const Rec& rec = snapshot.recs[i];
            if (!filters.passes(rec, snapshot)) continue;
            if (words.empty()) {
                part.push_back({i, 0, std::nullopt});
                continue;
            }
            const std::string& extra = extras[i];
            int score = 0, nameWords = 0, tagWords = 0;
            bool all = true;
            for (const std::string& word : words) {
                // A word scores at the first place that holds it, tried in this order, so one
                // found in both path and tags earns 1, not 2.
                if (has(rec.nameFolded(), word)) {
                    score += 3;
                    ++nameWords;
                } else if (has(rec.folded, word)) {
                    score += 1;
                } else if (has(extra, word)) {
                    score += 2;
                    ++tagWords;
                } else {
                    all = false;
                    break;
                }
            }
            if (!all) continue;
            // Only a file with all its words in the name counts as a name match. For "red cup",
            // both in the name give 3006; "red" in the name and "cup" in a tag give 5 as a tag
            // match; "cup" in the path instead gives 4 as a folder match.
            Match match = nameWords == static_cast<int>(words.size()) ? Match::name
                          : tagWords > 0                              ? Match::tagOrNote
                                                                      : Match::folder;
            part.push_back({i, match == Match::name ? 3000.0 + score : score, match});
            wordMatched[i] = 1;
        }
    });
    for (auto& part : parts) hits.insert(hits.end(), part.begin(), part.end());

    std::string note;
    if (!words.empty() && pictureAsked && pictures && pictures->ready()) {
        // Words read in the pictures: at least one found there, the rest in the path, tags or note.
        std::vector<std::string> folded;
        // Words of a single byte are dropped for this stage: "a cup" then needs only "cup".
        for (const auto& word : words)
            if (word.size() >= 2) folded.push_back(word);
        if (!folded.empty()) {
            std::vector<Hit> textHits;
            for (const auto& [key, pictureWords] : pictures->words()) {
                if (pictureWords.empty()) continue;
                const std::size_t* at = snapshot.byKey.find(key);
                // Files already found by words are skipped so they aren't listed twice; the bounds
                // check comes first because the index is used on wordMatched.
                if (!at || *at >= snapshot.recs.size() || wordMatched[*at]) continue;
                const std::size_t i = *at;
                std::vector<const std::string*> missing;
                for (const auto& word : folded)
                    if (!has(pictureWords, word)) missing.push_back(&word);
                std::size_t found = folded.size() - missing.size();
                if (found == 0) continue;
                const Rec& rec = snapshot.recs[i];
                if (!missing.empty()) {
                    // The space keeps the end of the path and the first tag from joining into a
                    // false match.
                    const std::string rest = rec.folded + " " + extras[i];
                    if (!std::all_of(missing.begin(), missing.end(), [&](const std::string* w) { return has(rest, *w); }))
                        continue;
                }
                if (!filters.passes(rec, snapshot)) continue;
                // The base of 2000 puts these hits below full name matches and above matches by
                // look, with more words found in the picture ranking higher: two give 2002. Folder
                // and tag matches keep their small plain scores and so usually come last.
                textHits.push_back({i, 2000.0 + static_cast<double>(found), Match::text});
            }
            // Collected in snapshot order, whatever order the index keeps.
            std::sort(textHits.begin(), textHits.end(), [](const Hit& a, const Hit& b) { return a.index < b.index; });
            for (const Hit& h : textHits) {
                textMatched[h.index] = 1;
                hits.push_back(h);
            }
        }

        if (!pictures->modelsFound()) {
            note = " (Matching by how pictures look is unavailable: " + std::string(Brand::name) +
                   "'s picture models weren't found.)";
        } else {
            // Remembers the record index of each key that allowed() accepts, so the scored keys
            // can be turned back into files without a second lookup or filter test. It must be
            // filled by the look() call before the results are read.
            std::unordered_map<std::int64_t, std::size_t> allowedAt;
            auto allowed = [&](std::int64_t key) {
                const std::size_t* at = snapshot.byKey.find(key);
                if (!at || *at >= snapshot.recs.size()) return false;
                std::size_t i = *at;
                if (wordMatched[i] || textMatched[i] || !filters.passes(snapshot.recs[i], snapshot)) return false;
                allowedAt[key] = i;
                return true;
            };
            auto scored = pictures->look(queryLower, cut.limit, allowed);
            if (!scored.empty()) {
                // The first result is taken as the best, so look() has to return its scores in
                // falling order. The threshold is worked out from that best score.
                const float best = scored.front().second;
                const float keepFrom = cut.keepFrom(best);
                std::size_t kept = 0;
                for (const auto& [key, score] : scored) {
                    if (score < keepFrom) continue;
                    auto at = allowedAt.find(key);
                    if (at == allowedAt.end()) continue; // never allowed: not ours to list
                    ++kept;
                    // The base of 1000 ranks looks under words read in pictures, provided the look
                    // scores themselves stay small. Strong and weak hits differ in their label,
                    // not in their band.
                    hits.push_back({at->second, 1000.0 + score, score >= strongLook ? Match::look : Match::weakLook});
                }
                char line[512];
                // The query is cut to 400 bytes so that the scores after it still fit in the
                // buffer.
                std::snprintf(line, sizeof line, "looks '%.400s': best %.3f, keeping >= %.3f (%zu)", queryLower.c_str(),
                              static_cast<double>(best), static_cast<double>(keepFrom), kept);
                log(line);
                // The warning appears only when even the best hit is weak. With one strong hit,
                // weaker ones keep their label but add no note.
                if (best < strongLook && kept > 0)
                    note = " Picture matches marked \"might look like it\" are weak guesses: check them with get_file "
                           "before suggesting them.";
            }
        }
    }

    const auto& recs = snapshot.recs;
    if (sort == "oldest") {
        std::stable_sort(hits.begin(), hits.end(),
                         [&](const Hit& a, const Hit& b) { return recs[a.index].item.mtime < recs[b.index].item.mtime; });
    } else if (sort == "largest") {
        std::stable_sort(hits.begin(), hits.end(),
                         [&](const Hit& a, const Hit& b) { return recs[a.index].item.size > recs[b.index].item.size; });
    } else if (sort == "newest") {
        // Newest is simply snapshot order, so the records must already be stored newest first. The
        // sort is still needed because the picture stages append their hits after the word hits.
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.index < b.index; });
    } else {
        // Any other sort text lands here too. Without words all scores are 0, so the index decides
        // and the result equals snapshot order.
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            return a.score != b.score ? a.score > b.score : a.index < b.index;
        });
    }

    const std::size_t total = hits.size();
    const std::size_t shown = std::min<std::size_t>(total, static_cast<std::size_t>(limit));
    std::string text;
    Json files = Json::array();
    if (total == 0) {
        text = "No matching files.";
        if (!words.empty())
            text += pictureAsked ? " Try fewer or shorter words, or describe what's in the picture."
                                 : " Try fewer or shorter words; every word has to appear in the name, folders, tags "
                                   "or notes.";
    } else {
        text = std::to_string(total) + " matching file" + (total == 1 ? "" : "s");
        if (shown < total) text += ", showing the first " + std::to_string(shown);
        text += ":\n";
        // The text and the structured list are filled in the same pass, so both show the same
        // files in the same order.
        for (std::size_t i = 0; i < shown; ++i) {
            const Rec& rec = recs[hits[i].index];
            if (i) text += "\n";
            text += line(rec, snapshot, hits[i].match);
            files.push_back(describe(rec, snapshot, hits[i].match));
        }
    }
    // Added last, so the note about picture matching also reaches an answer with no files.
    text += note;
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
                {"structuredContent", Json{{"total", total}, {"files", std::move(files)}}}};
}

} // namespace vitrine::mcp
