/*
 * Carries settings and library data from the folders of a legacy name over to the current ones.
 * Settings go first, guarded by a marker so they are copied at most once. Data is then built up in
 * a staging folder and renamed into place with the database last, so a run cut short can simply
 * start again. The database is copied through SQLite when that works and file by file otherwise.
 */
#include "VitrineCore/Library/LegacyMigration.h"

#include "Platform/Files.h"
#include "Platform/Paths.h"
#include "Platform/Sql.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace vitrine {
namespace {

constexpr std::string_view libraryName = "library.sqlite";

// A dangling link counts as existing, since links are not followed. Errors other than a missing
// path throw, so a library that cannot be examined is not taken for an absent one.
bool exists(const std::string& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw LibraryFileError("examine", path, ec);
    return fs::exists(st);
}

void removeAllQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Gathers the names before the caller copies or renames anything. On an error the list may be
// partial, so `ec` must be tested before the names are used.
std::vector<std::string> listNames(const std::string& folder, std::error_code& ec) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Compiled models are made again; the library goes its own way; thumbnails
// belong in the caches folder.
bool carriedOver(std::string_view name) {
    // The prefix test also drops companions such as library.sqlite-wal, which copyDatabase handles
    // together with the database.
    return !name.starts_with(libraryName) && !name.ends_with(".mlmodelc") && name != "thumbs" &&
           !name.starts_with(".");
}

constexpr auto copyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

} // namespace

void Migration::run() {
    const std::string data = platform::paths::dataHome();
    const std::string caches = platform::paths::cacheHome();
    const std::string legacy(Brand::legacyFolder);
    {
        const platform::Settings old(platform::Settings::pathFor(Brand::legacyDefaults),
                                     platform::Settings::Mode::readOnly);
        platform::Settings current(platform::Settings::pathFor(Brand::bundleID));
        copyDefaults(readDefaults(old), current);
    }
    copyData(data + "/" + legacy, AppPaths::support(), caches + "/" + legacy, AppPaths::caches());
}

Migration::Defaults Migration::readDefaults(const platform::Settings& store) {
    Defaults values;
    for (auto& key : store.keys()) {
        if (auto value = store.jsonValue(key)) values.emplace(std::move(key), std::move(*value));
    }
    return values;
}

void Migration::copyDefaults(const Defaults& old, platform::Settings& into) {
    if (into.boolValue(marker).value_or(false)) return;
    // Set first: whatever happens next, settings are copied at most once.
    into.setBool(marker, true);
    // With no old settings there is no existing user, so the switches below stay unset.
    if (old.empty()) return;
    for (const auto& [key, value] : old) {
        // A value already in the current store wins over the old one.
        if (into.contains(key) || key.starts_with("NS") || key == "relaunchState") continue;
        into.setJson(key, value);
    }
    // Runs after the copy, so an old choice of false is kept and only keys still absent become
    // true.
    for (const auto key : onForExistingUsers) {
        if (!into.contains(key)) into.setBool(key, true);
    }
}

// Returns true once the data is in place, and false when the new library already exists or there
// is no old one; failures throw. If a rename fails midway, the library is not there yet, so the
// next call stages everything again and passes over the entries already moved.
bool Migration::copyData(const std::string& oldSupport, const std::string& newSupport, const std::string& oldCaches,
                         const std::string& newCaches) {
    const std::string library(libraryName);
    if (exists(newSupport + "/" + library)) return false;
    if (!exists(oldSupport + "/" + library)) return false;

    // A sibling of the new folder, so that the last step can rename entries instead of copying
    // them.
    const std::string staging = newSupport + ".copying";
    const auto fail = [&](const std::string& action, const std::string& path, std::error_code ec) {
        removeAllQuietly(staging);
        throw LibraryFileError(action, path, ec);
    };
    removeAllQuietly(staging); // left by an interrupted run
    std::error_code ec;
    if (const int error = platform::files::makePrivateFolder(staging))
        throw LibraryFileError("create the folder", staging, std::error_code(error, std::generic_category()));

    const auto entries = listNames(oldSupport, ec);
    if (ec) fail("list the folder", oldSupport, ec);
    for (const auto& name : entries) {
        if (!carriedOver(name)) continue;
        fs::copy(oldSupport + "/" + name, staging + "/" + name, copyOptions, ec);
        if (ec) fail("copy", oldSupport + "/" + name, ec);
    }
    // copyDatabase throws its own errors without going through `fail`, so the staging folder is
    // removed here.
    try {
        copyDatabase(oldSupport + "/" + library, staging + "/" + library);
    } catch (...) {
        removeAllQuietly(staging);
        throw;
    }

    // Thumbnails only help; a failure here does not stop the move.
    std::error_code ignored;
    const auto present = [&](const std::string& path) { return fs::exists(fs::symlink_status(path, ignored)); };
    if (present(oldCaches + "/thumbs") && !present(newCaches + "/thumbs")) {
        platform::files::makePrivateFolder(newCaches);
        fs::copy(oldCaches + "/thumbs", newCaches + "/thumbs", copyOptions, ignored);
    }

    if (const int error = platform::files::makePrivateFolder(newSupport))
        fail("create the folder", newSupport, std::error_code(error, std::generic_category()));
    auto staged = listNames(staging, ec);
    if (ec) fail("list the folder", staging, ec);
    // The library last: its presence tells the next start that all is in place.
    std::stable_partition(staged.begin(), staged.end(), [&](const std::string& n) { return n != library; });
    for (const auto& name : staged) {
        const int error = platform::files::renameNoReplace(staging + "/" + name, newSupport + "/" + name);
        // What is already there stays; the staged copy goes with the folder.
        if (error && error != EEXIST) fail("move", staging + "/" + name, std::error_code(error, std::generic_category()));
    }
    removeAllQuietly(staging);
    return true;
}

void Migration::copyDatabase(const std::string& from, const std::string& to) {
    using platform::sql::Connection;
    try {
        // Both connections are closed by unwinding before the cleanup below deletes the target's
        // files.
        Connection source(from, Connection::Mode::readOnly);
        Connection target(to);
        source.backUpTo(target);
        return;
    } catch (const platform::sql::Error&) {
        // Copied as files below.
    }
    // Whatever the failed attempt left (a journal would be rolled back into the copy).
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) removeAllQuietly(to + suffix);
    std::error_code ec;
    // copy_file refuses an existing target by default, which is another reason for the removal
    // above.
    fs::copy_file(from, to, ec);
    if (ec) throw LibraryFileError("copy", from, ec);
    // Recent commits may exist only in the write-ahead log, and SQLite finds it only under the
    // database's own name plus "-wal".
    if (exists(from + "-wal")) {
        fs::copy_file(from + "-wal", to + "-wal", ec);
        if (ec) throw LibraryFileError("copy", from + "-wal", ec);
    }
    try {
        Connection target(to, Connection::Mode::readWrite);
        // Folds the copied log into the main file, so the copy no longer depends on a second file
        // when it is renamed.
        target.checkpoint(platform::sql::CheckpointMode::truncate);
    } catch (const platform::sql::Error& e) {
        throw DatabaseError(e);
    }
}

} // namespace vitrine
