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

// A designer's home folder: the designer's folder in Documents, personal
// photographs on the Desktop, and a code project in Documents whose pictures
// an index leaves out with the project.
struct DesignerHome {
    DesignerLibrary library;             // Documents/Studio Nord
    std::vector<std::string> personal;   // photographs in Desktop/Family
    std::string codeProject;             // the project's folder
    std::vector<std::string> codeFiles;  // pictures and sources inside it
};
DesignerHome makeDesignerHome(const std::string& home);

// The indexed form of a file: its size, time and kind as the scanner finds them.
vitrine::Item libraryItem(const std::filesystem::path& path, std::int64_t id);
// Every file below `root`, newest first.
std::vector<vitrine::Item> libraryItems(const std::string& root);

} // namespace quorvane::screenshots
