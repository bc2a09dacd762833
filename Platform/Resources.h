// Where the program's read-only resources (models, acknowledgements) live:
// $QUORVANE_RESOURCES when set, else <executable folder>/../share/quorvane,
// the layout of an install and of a build folder alike.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder that holds the running executable; empty when unknown.
std::string executableDirectory();
// The resources folder (need not exist).
std::string resourcesDirectory();
// The folder of our loadable modules: <executable folder>/../lib/quorvane,
// the layout of an install and of a build folder alike; empty when unknown.
std::string modulesDirectory();
// A helper program of ours: beside the executable, else in the bin folder
// beside the executable's folder (where a build keeps it for its tests and
// benchmarks); empty when neither holds it.
std::string helperProgram(std::string_view name);

} // namespace platform
