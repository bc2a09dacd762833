// The move of a legacy install: settings and files kept under the
// development identity ("VitrineDev", "co.vorlk.vitrine-dev") are carried
// over once to the released one, before anything opens. The legacy copies
// are only read, and nothing already in place is ever replaced.
#pragma once

#include "Platform/Settings.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace vitrine {

class Migration {
public:
    Migration() = delete;

    // Switched on for users who come from the legacy install.
    static constexpr std::array<std::string_view, 4> onForExistingUsers{"homeCamera", "homeFolderNames",
                                                                         "homeChildren", "backgroundPSD"};
    // Set in the current settings once they have been copied.
    static constexpr std::string_view marker = "migratedDefaults";

    // A settings domain as key and value, each value as JSON text.
    using Defaults = std::map<std::string, std::string>;

    // The whole move for this user's folders and settings: the settings
    // first, then the files. Throws LibraryFileError or DatabaseError; the
    // next start then tries again.
    static void run();

    // Copies what the current store lacks, once per store.
    static void copyDefaults(const Defaults& old, platform::Settings& into);
    // Every key of a store with its value.
    static Defaults readDefaults(const platform::Settings& store);

    // Moves the files; true when a library was moved, false when there was
    // nothing to do. The library arrives last, so its presence means done.
    static bool copyData(const std::string& oldSupport, const std::string& newSupport, const std::string& oldCaches,
                         const std::string& newCaches);

private:
    // One SQLite file with what its WAL still holds.
    static void copyDatabase(const std::string& from, const std::string& to);
};

} // namespace vitrine
