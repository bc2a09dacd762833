// Where the program's read-only resources (models, acknowledgements) live:
// $QUORVANE_RESOURCES when set, else <executable folder>/../share/quorvane,
// the layout of an install and of a build folder alike.
#pragma once

#include <string>

namespace platform {

// The folder that holds the running executable; empty when unknown.
std::string executableDirectory();
// The resources folder (need not exist).
std::string resourcesDirectory();

} // namespace platform
