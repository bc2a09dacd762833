/*
 * Builds a library on disk in the places under a given home where the connector reads it. Files
 * are made first, then a real scan turns them into root and file rows, and only then can thumbnail
 * rows or flags be added, since those look up rows by path. All changes go through the library's
 * own write call, so the rows land in the database the core made.
 */
#include "FixtureLibrary.h"

#include "VitrineCore/Brand.h"
#include "VitrineCore/Scanner.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vitrine::mcp::testing {

FixtureLibrary::FixtureLibrary(const std::string& home)
    : home_(home),
      library_(std::make_unique<Library>(home + "/.local/share/" + std::string(Brand::bundleID))),
      settings_(home + "/.config/" + std::string(Brand::bundleID) + ".json") {}

void FixtureLibrary::makeFiles(const std::string& folder, const std::string& prefix, const std::string& ext, int count) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder + "/" + prefix + "-" + std::to_string(i) + "." + ext) << "x";
}

std::vector<std::string> FixtureLibrary::index(const std::vector<std::pair<std::string, std::string>>& roots) {
    ScanRules rules;
    rules.tiny = false; // the fixture's files are one byte long
    std::vector<std::string> paths;
    library_->db().write([&](platform::sql::Connection& c) {
        for (const auto& [root, label] : roots) {
            // A new scanner for each root, so that the files found can be stored under that root's
            // id.
            Scanner scanner(rules, home_);
            ScanResult result = scanner.scan({root}, 2);
            c.run("INSERT INTO root(path, label, kind) VALUES (?, ?, 'local')", root, label);
            // Read before the file rows go in, because each insert changes the last row id.
            std::int64_t rootID = c.lastInsertRowId();
            for (const auto& f : result.files) {
                c.run("INSERT INTO file(root_id, path, kind, size, mtime, flags, fid) VALUES (?,?,?,?,?,?,?)", rootID,
                      f.path, static_cast<int>(kinds::rawValue(f.kind)), f.size, f.mtime, f.flags, f.fileID);
                paths.push_back(f.path);
            }
        }
    });
    return paths;
}

void FixtureLibrary::thumb(const std::string& path, int status, int colors, int flags) {
    library_->db().write([&](platform::sql::Connection& c) {
        auto st = c.prepare("SELECT size, mtime FROM file WHERE path = ?");
        st.bind(path);
        if (!st.step()) throw std::runtime_error("no file row for " + path);
        // The key covers path, mtime and size, so it fits only the file as it was indexed.
        std::int64_t key = Item::key(path, st.row().int64(1), st.row().int64(0));
        // Ends the open query before the same connection writes.
        st.reset();
        c.run("INSERT OR REPLACE INTO thumb(key, bytes, used, status, colors, flags) VALUES (?, 100, 0, ?, ?, ?)", key,
              status, colors, flags);
    });
}

void FixtureLibrary::markOnlineOnly(const std::string& path) {
    // The bit is added with OR, so the row's other flags stay.
    library_->db().write(
        [&](platform::sql::Connection& c) { c.run("UPDATE file SET flags = flags | ? WHERE path = ?", SF_DATALESS, path); });
}

} // namespace vitrine::mcp::testing
