// A small designer's folder made at run time with real files: photographs
// and artwork (JPEG, PNG), vector marks (SVG), print documents (PDF), a
// Photoshop file and a video, in client and project folders, with spread
// modification times and one file name that looks like markup.
#pragma once

#include "VitrineCore/Model.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::screenshots {

struct DesignerLibrary {
    std::string root;               // the library's top folder
    std::vector<std::string> files; // every file made, absolute
    std::vector<std::string> notes; // what could not be made (no ffmpeg, ...)
};

// Makes the folder "Studio Nord" inside `parent` (emptied first).
DesignerLibrary makeDesignerLibrary(const std::string& parent);

// The indexed form of a file: its size, time and kind as the scanner finds them.
vitrine::Item libraryItem(const std::filesystem::path& path, std::int64_t id);
// Every file below `root`, newest first.
std::vector<vitrine::Item> libraryItems(const std::string& root);

} // namespace quorvane::screenshots
