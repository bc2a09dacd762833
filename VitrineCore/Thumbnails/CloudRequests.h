// The requests to the system's thumbnail service that on-demand renders of
// online-only files are waiting on, so that a newer want, or the end of the
// service, can cancel them; a cancelled render then records no failure.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vitrine {

// Not locked: its owner's lock guards it. The cancel handles it gives back
// are called by the owner outside that lock.
class CloudRequests {
public:
    using Cancel = std::function<void()>;

    // Enters the request of the key's render. Once stopped, it hands the
    // handle back to be cancelled at once, and the render counts as cancelled.
    [[nodiscard]] Cancel enter(std::int64_t key, Cancel cancel);
    // Cancels the requests whose keys are not `kept`.
    [[nodiscard]] std::vector<Cancel> keepOnly(const std::unordered_set<std::int64_t>& kept);
    // Cancels every request and refuses new ones.
    [[nodiscard]] std::vector<Cancel> stop();
    // The key's render has returned: its request is gone; true when it was cancelled.
    bool finish(std::int64_t key);

private:
    std::vector<Cancel> cancel(auto&& which);

    std::unordered_map<std::int64_t, Cancel> waiting_;
    std::unordered_set<std::int64_t> cancelled_;
    bool stopped_ = false;
};

} // namespace vitrine
