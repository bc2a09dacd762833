// The collection cards: one pass over the library with a set of member paths,
// then one over the memberships; the cover search reads only the thumbnail
// cache's in-memory index.
#include "Vitrine/Model/Cards.h"

#include "VitrineCore/ThumbCache.h"

#include <unordered_map>
#include <unordered_set>

namespace quorvane {

Cards computeCards(const Collections& collections, const Items& all, const ItemTest& allows,
                   const std::function<bool(std::int64_t key)>& hasPicture) {
    // The keys are views into the paths of `collections`, and those of `members` into the paths of
    // `all`, so both must stay unchanged during the call.
    std::unordered_set<std::string_view> wanted;
    for (const vitrine::FileCollection& collection : collections)
        for (const std::string& path : collection.paths) wanted.insert(path);
    std::unordered_map<std::string_view, const vitrine::Item*> members;
    for (const vitrine::Item& item : all)
        if (wanted.contains(item.path) && allows(item)) members[item.path] = &item;

    Cards cards;
    for (const vitrine::FileCollection& collection : collections) {
        CollectionCard card;
        std::size_t looked = 0;
        for (const std::string& path : collection.paths) {
            const auto found = members.find(path);
            if (found == members.end()) continue;
            ++card.count;
            // The count goes on past the cover search. Of 1,000 members without a picture the
            // first 300 are asked for one, and the card still counts all 1,000; once a cover is
            // found, hasPicture is not called again for that collection.
            if (!card.cover && looked++ < coverCandidates && hasPicture(found->second->thumbKey()))
                card.cover = *found->second;
        }
        cards[collection.id] = std::move(card);
    }
    return cards;
}

Paths droppedFilePaths(const QList<QUrl>& urls) {
    Paths paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// Only the newest call publishes: if call 6 starts while the work of call 5 runs, 5 no longer
// equals cardsGeneration_ and its cards are dropped, whichever finishes first.
void AppModel::refreshCards() {
    // Before anything else, so no refresh still running can publish.
    const std::int64_t generation = ++cardsGeneration_;
    if (userData_.collections_.empty()) {
        if (!userData_.cards_.empty()) userData_.put(userData_.cards_, Cards{}, &UserData::cardsChanged);
        return;
    }
    offMain(
        userWork_,
        [collections = userData_.collections_, items = allItems_, allows = privacyFilter(), cache = cache_.get()] {
            return computeCards(collections, *items, allows, [cache](std::int64_t key) {
                const auto status = cache->status(key);
                return status && status->status == vitrine::ThumbCache::ok;
            });
        },
        [this, generation](Cards made) {
            if (generation == cardsGeneration_)
                userData_.put(userData_.cards_, std::move(made), &UserData::cardsChanged);
        });
}

void AppModel::newCollection(const Paths& paths) {
    const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
    const ItemTest allows = privacyFilter();
    // Dropped paths that name no item of the library, or one the privacy filter holds back, fall
    // away here. The rest keep the order of the library, not of the drop, and with none left the
    // prompt still opens.
    Items kept;
    for (const vitrine::Item& item : *allItems_)
        if (wanted.contains(item.path) && allows(item)) kept.push_back(item);
    newCollection(kept);
}

} // namespace quorvane
