/*
 * Takes downloaded items out of a map, except one path if given, and frees their local copies in
 * turn on a background queue.
 */
#include "Vitrine/Model/GiveBack.h"

namespace quorvane {

std::vector<vitrine::Item> takeAllBut(std::map<std::string, vitrine::Item>& downloaded,
                                      const std::optional<std::string>& except) {
    std::vector<vitrine::Item> taken;
    for (auto at = downloaded.begin(); at != downloaded.end();) {
        if (except && at->first == *except) {
            ++at;
            continue;
        }
        taken.push_back(std::move(at->second));
        // erase() returns the next entry, so only the kept one needs a step of its own.
        at = downloaded.erase(at);
    }
    return taken;
}

GiveBackQueue::GiveBackQueue(vitrine::CloudFile::KeptLocalCopyObservers* kept, const platform::CloudProvider& provider)
    : kept_(kept ? *kept : unheard_), provider_(provider), queue_("give-back", platform::Priority::utility) {}

// The token each batch passes to freeUp carries this request to running and queued batches alike.
GiveBackQueue::~GiveBackQueue() { stop_.request_stop(); }

void GiveBackQueue::giveBack(std::vector<vitrine::Item> items) {
    if (items.empty()) return;
    queue_.post([this, items = std::move(items)] {
        vitrine::CloudFile::FreeUpPacing pacing;
        pacing.stop = stop_.get_token();
        for (const vitrine::Item& item : items) vitrine::CloudFile::freeUp(item, kept_, provider_, pacing);
    });
}

} // namespace quorvane
