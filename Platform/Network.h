// Whether the network can be used, as the app's own monitor reports it.
#pragma once

#include <functional>

namespace platform {

class NetworkMonitor {
public:
    using Handler = std::function<void(bool up)>;

    virtual ~NetworkMonitor() = default;
    // Reports the current state soon after, then every change, on any
    // thread. One handler at a time; a second start replaces the first.
    virtual void start(Handler handler) = 0;
    // Returns once the handler is no longer running and will not be called again.
    virtual void stop() = 0;
};

} // namespace platform
