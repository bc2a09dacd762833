// Gives back the local copies of online-only files that were downloaded only
// to be looked at: each call is one utility-priority task that frees its
// files one after another (CloudFile::freeUp), so a copy that must stay is
// told to the user through its notice.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Model.h"

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvane {

// Takes every file but `except`'s (all when none) off a list of files
// downloaded for a preview, to be given back.
std::vector<vitrine::Item> takeAllBut(std::map<std::string, vitrine::Item>& downloaded,
                                      const std::optional<std::string>& except);

class GiveBackQueue {
public:
    // A copy that must stay is told to `kept` (the model's list), which must
    // outlive the queue; to no one when null.
    explicit GiveBackQueue(vitrine::CloudFile::KeptLocalCopyObservers* kept,
                           const platform::CloudProvider& provider = platform::CloudProvider::system());
    // Shortens the waits of what still runs, then lets it finish.
    ~GiveBackQueue();
    GiveBackQueue(const GiveBackQueue&) = delete;
    GiveBackQueue& operator=(const GiveBackQueue&) = delete;

    void giveBack(std::vector<vitrine::Item> items);
    // Returns once everything asked so far is done.
    void waitIdle() { queue_.waitIdle(); }

private:
    vitrine::CloudFile::KeptLocalCopyObservers unheard_;
    vitrine::CloudFile::KeptLocalCopyObservers& kept_;
    const platform::CloudProvider& provider_;
    std::stop_source stop_;
    platform::SerialQueue queue_;
};

} // namespace quorvane
