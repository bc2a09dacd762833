// One running program per library: an exclusive flock on a lock file beside
// the library, held on an open descriptor for the whole run. The kernel
// lets go when the holder ends, however it ends, so the lock of a copy that
// crashed is simply taken by the next start.
#pragma once

#include "Platform/UniqueFd.h"

#include <optional>
#include <string>

namespace quorvane {

class InstanceLock {
public:
    enum class State { taken, heldElsewhere, unavailable };

    // The lock file of the library folder: <folder>/library.lock.
    static std::string pathFor(const std::string& libraryDirectory);

    // Makes the folder and the file (0600) when missing and takes the lock
    // without waiting. `unavailable` when the file cannot be made or opened
    // (a refused folder, a full disk): the library's own open then says why.
    explicit InstanceLock(const std::string& path);

    State state() const { return state_; }

private:
    platform::UniqueFd fd_;
    State state_ = State::unavailable;
};

} // namespace quorvane
