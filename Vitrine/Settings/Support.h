// The program's help texts and desktop shortcuts that several windows share.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

struct Support {
    // One sentence naming at most the first four folders the system refused,
    // as a list in the user's language, and what to check.
    static std::string deniedMessage(const std::vector<std::string>& folders);
};

} // namespace quorvane
