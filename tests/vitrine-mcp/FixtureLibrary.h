// A library made by the core in a private home folder: a scanned tree of
// files written as the app's index rows, thumbnail rows, user data and the
// app's settings, for the connector to read.
#pragma once

#include "Platform/Settings.h"
#include "VitrineCore/Library/Library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vitrine::mcp::testing {

class FixtureLibrary {
public:
    explicit FixtureLibrary(const std::string& home);

    // Makes `count` empty files named prefix-N.ext under the folder.
    void makeFiles(const std::string& folder, const std::string& prefix, const std::string& ext, int count);
    // Scans the folders and writes their files as the index run does, one
    // root row each; returns the paths written, newest first.
    std::vector<std::string> index(const std::vector<std::pair<std::string, std::string>>& rootsAndLabels);
    // A thumbnail row for the file at `path`.
    void thumb(const std::string& path, int status, int colors, int flags);
    void markOnlineOnly(const std::string& path);

    const std::string& home() const { return home_; }
    Library& library() { return *library_; }
    platform::Settings& settings() { return settings_; }

private:
    std::string home_;
    std::unique_ptr<Library> library_;
    platform::Settings settings_;
};

} // namespace vitrine::mcp::testing
