// Thumbnails that files of some kinds keep inside themselves for the system's
// thumbnail service, read as that service answers for those kinds.
#pragma once

#include "Platform/Image.h"
#include "Platform/Text.h"
#include "VitrineCore/Model.h"

#include <optional>
#include <string>

namespace vitrine {

// Whether the file's kind keeps one (Procreate), by its name alone. Here, so
// that the program asks it without linking the renderers.
inline bool keepsThumbnail(const std::string& path) {
    return platform::lowerText(fileExtension(fileName(path))) == "procreate";
}

// A Procreate file's "QuickLook/Thumbnail.png", read through the zip reader's
// bounded ranges and decoded to a long side of at most `size`. Nothing for
// another kind of file. A renderer of file content: the render processes run it.
std::optional<platform::Image> keptThumbnail(const std::string& path, int size);

} // namespace vitrine
