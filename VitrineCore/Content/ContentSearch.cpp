/*
 * Answers a typed query by matching names and paths in the search index first; when a content
 * index is given and the query has words, it then adds pictures found by their text and by their
 * look. The work happens in runSlots, on slot numbers, and run turns those slots into items. The
 * passes must keep their order: the text pass skips files whose path already matches, and the look
 * pass skips those as well as the text results, so a file isn't listed again by a weaker match.
 */
#include "VitrineCore/Content/ContentSearch.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>


namespace vitrine {

namespace {

// An empty word list gives true, so a query without words puts every slot that passes the filters
// in the name list and leaves the folder list empty.
bool containsAll(std::string_view haystack, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [&](const auto& w) { return SearchIndex::contains(haystack, w); });
}

} // namespace

std::vector<Item> ContentSearch::Result::ordered() const {
    std::vector<Item> out;
    out.reserve(byName.size() + byText.size() + byLook.size() + byFolder.size());
    for (const auto* list : {&byName, &byText, &byLook, &byFolder}) out.insert(out.end(), list->begin(), list->end());
    return out;
}

// Takes the first score as the best, so the list must come best first; the count is then also the
// length of the prefix to keep. With the default cut, a best of 0.30 keeps scores from 0.265 up, a
// best of 0.19 keeps them from the 0.17 floor, and a best of 0.15 keeps nothing.
std::size_t ContentSearch::keptLooks(const std::vector<ContentIndex::Scored>& scored, const LookCut& cut) {
    if (scored.empty()) return 0;
    const float from = cut.keepFrom(scored.front().second);
    std::size_t kept = 0;
    for (const auto& [key, score] : scored)
        if (score >= from) ++kept;
    return kept;
}

ContentSearch::Result ContentSearch::run(const SearchIndex& index, const ContentIndex* content,
                                         const ContentIndex::Words& text, std::string_view query,
                                         const std::set<Kind>& kinds, const std::function<bool(const Item&)>& extra,
                                         const LookCut& cut) {
    SearchIndex::SlotTest test;
    // Without a caller's test the slot test stays empty, which runSlots checks for before calling
    // it.
    if (extra) test = [&](std::size_t slot) { return extra(index.items()[slot]); };
    const Slots found = runSlots(index, content, text, query, kinds, test, cut);
    const auto items = [&](const std::vector<std::uint32_t>& slots) {
        std::vector<Item> out;
        out.reserve(slots.size());
        for (const std::uint32_t slot : slots) out.push_back(index.items()[slot]);
        return out;
    };
    return {items(found.byName), items(found.byText), items(found.byLook), items(found.byFolder), found.ms,
            found.nameMs};
}

ContentSearch::Slots ContentSearch::runSlots(const SearchIndex& index, const ContentIndex* content,
                                             const ContentIndex::Words& text, std::string_view query,
                                             const std::set<Kind>& kinds, const SearchIndex::SlotTest& extra,
                                             const LookCut& cut) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Slots result;
    const std::vector<std::uint32_t> matches = index.filterSlots(query, kinds, extra);
    const auto t1 = Clock::now();

    const std::vector<std::string> words = SearchIndex::queryWords(query);
    // A match whose name alone lacks one of the words needed its folders to match, so it goes to
    // the weaker list.
    for (const std::uint32_t slot : matches)
        (containsAll(index.foldedName(slot), words) ? result.byName : result.byFolder).push_back(slot);

    if (content && !words.empty()) {
        // A set holding every kind filters nothing, so it is treated like an empty one.
        const bool kindTest = !kinds.empty() && kinds.size() < kinds::allCases.size();
        auto kindPasses = [&](const Item& item) { return !kindTest || kinds.contains(item.kind); };
        std::vector<std::string> longWords;
        // Words of a single byte are too short to look for in picture text. A query of only such
        // words skips the text pass but still runs the look pass.
        for (const auto& w : words)
            if (w.size() >= 2) longWords.push_back(w);

        std::unordered_set<ContentIndex::Key> seen;
        if (!longWords.empty()) {
            std::vector<const std::string*> missing;
            for (const auto& [key, bytes] : text) {
                if (bytes.empty()) continue;
                missing.clear();
                for (const auto& w : longWords)
                    if (!SearchIndex::contains(bytes, w)) missing.push_back(&w);
                // At least one long word must stand in the picture's text; the others may come
                // from its path. For "paris receipt", a scan reading "receipt" in a folder named
                // "paris" passes, with "paris" as its one missing word.
                if (missing.size() == longWords.size()) continue;
                const auto slot = index.slot(key);
                if (!slot) continue;
                if (!kindPasses(index.items()[*slot])) continue;
                const std::string_view path = index.folded(*slot);
                if (containsAll(path, words)) continue; // a name or folder match already
                if (extra && !extra(*slot)) continue;
                if (!std::all_of(missing.begin(), missing.end(),
                                 [&](const std::string* w) { return SearchIndex::contains(path, *w); }))
                    continue;
                result.byText.push_back(static_cast<std::uint32_t>(*slot));
                seen.insert(key);
            }
        }

        std::unordered_map<ContentIndex::Key, std::size_t> accepted;
        // The filter notes each accepted key's slot for the lookup below, which relies on the
        // search returning only keys accepted here. The map has no lock, so the filter must not
        // run on several threads at once.
        const auto scored = content->search(query, cut.limit, [&](ContentIndex::Key key) {
            if (seen.contains(key)) return false;
            const auto slot = index.slot(key);
            if (!slot) return false;
            if (!kindPasses(index.items()[*slot]) || containsAll(index.folded(*slot), words)) return false;
            if (extra && !extra(*slot)) return false;
            accepted[key] = *slot;
            return true;
        });
        const std::size_t kept = keptLooks(scored, cut);
        for (std::size_t i = 0; i < kept; ++i)
            result.byLook.push_back(static_cast<std::uint32_t>(accepted.at(scored[i].first)));
    }

    const auto t2 = Clock::now();
    result.ms = std::chrono::duration<double, std::milli>(t2 - t0).count();
    // The name time ends before the matches are split into the name and folder lists.
    result.nameMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    return result;
}

} // namespace vitrine
