// What the program tells its user when the library or its settings could
// not be opened or written: what happened, in the error's words or plainer
// ones, and what to do about it; a refused file is named with its fix, a
// full disk is called so.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quorvane {

struct Failure {
    // What happened.
    std::string description;
    // What the user can do, ending with `then` ("try again").
    std::string advice;
    // The disk (or the user's quota) is full.
    bool diskFull = false;
    bool operator==(const Failure&) const = default;
    // The two as an alert's informative text, a blank line apart.
    std::string text() const;
};

namespace failures {

// The end of a "Not saved" alert, unless a refused file is the reason.
inline constexpr std::string_view diskAdvice = "Check that the disk isn't full, then try again.";

// A failure to save (user data, settings, an index run): the error's words,
// and the disk advice or the fix of the file that refuses.
Failure ofSave(const std::exception& error, const std::string& libraryDirectory);
// The same of a settings file.
Failure ofSettings(const std::exception& error, const std::string& settingsFile);
// A failure to open the library at start: a full disk and a refused file
// said plainly, each with what to do before opening the program again.
Failure ofOpen(const std::exception& error, const std::string& libraryDirectory);
// "Quorvane isn't allowed to write <path>. Give it its permissions back, for
// example with chmod u+rw "<path>" in a terminal, then <then>."
std::string refusedAdvice(const std::string& path, std::string_view then);

} // namespace failures
} // namespace quorvane
