// PostScript and EPS drawn by Ghostscript (libgs) in this process, on white
// paper, into memory through its display device: -dSAFER, no file opened but
// the input, no output file. For a confined render child only: a program
// that loops for ever runs until the child is killed.
#pragma once

#include "Platform/Image.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct PostScriptOptions {
    // The picture's size in pixels; an EPS bounding box is scaled to fill it.
    int width = 0;
    int height = 0;
    // Bytes the page's bitmap may take; a larger page is refused before
    // Ghostscript starts. 0 sets no bound.
    std::uint64_t memoryCap = 0;
};

// The first page of the file (an absolute path), opaque BGRA; nothing when
// Ghostscript reports an error (an operator refused under SAFER included),
// draws no page, or the size is outside 1..16384.
std::optional<Image> renderPostScript(const std::string& path, const PostScriptOptions& options);

} // namespace platform
