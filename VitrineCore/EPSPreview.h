// Helpers around the EPS renderer: the bounding-box size from the header
// comments, the aspect test for pictures from any source, the preview a DOS
// EPS header carries, and the exported copies of the same artwork that often
// lie beside an EPS.
#pragma once

#include "Platform/Image.h"
#include "VitrineCore/Embedded.h"

#include <optional>
#include <string>
#include <vector>

namespace vitrine::EPSPreview {

// Width and height in points from the first 16384 bytes of the file.
std::optional<Embedded::Box> boundingBox(const std::string& path);
std::optional<Embedded::Box> boundingBox(const Embedded::File& file);

// True when the picture's aspect is within (1 + tolerance) of the box's
// either way; an absent box or an empty picture passes.
bool fits(const platform::Image& image, const std::optional<Embedded::Box>& box, double tolerance);

// The preview a DOS EPS binary header points at, decoded to a long side of
// at most `size`: its TIFF, else the bitmap a Windows metafile preview holds
// (the largest, when it holds several; a metafile that only draws gives
// nothing). Every offset and length is checked against the file first.
std::optional<platform::Image> dosPreview(const Embedded::File& file, int size);

// PNG, SVG, PDF and JPEG files of the same base name beside the EPS or in
// format-named folders next to its folder, best first; regular files only,
// never a link, a FIFO or a device.
std::vector<std::string> siblings(const std::string& epsPath);

} // namespace vitrine::EPSPreview
