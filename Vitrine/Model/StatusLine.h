// The status line (the status pill's tooltip) and the pill's short progress
// text, made from the figures the model reads four times a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

struct StatusFigures {
    // A background pass; it runs while total >= 1 and done < total.
    struct Pass {
        std::int64_t done = 0;
        std::int64_t total = 0;
    };

    std::int64_t shown = 0;   // in the grid, formats hidden under others included
    std::int64_t visible = 0; // allowed by the current workspace
    std::int64_t all = 0;     // in the library
    std::int64_t cloud = 0;   // online-only
    bool indexing = false;
    std::string lastIndex;
    Pass thumbnails, documents, photoshop, drivePhotos, readingImages;
    std::optional<std::int64_t> content; // pictures in the content index, when there is one
    int queuedDisk = 0, queuedLocal = 0, queuedCloud = 0;
    std::int64_t cacheBytes = 0, cacheCap = 0;
};

struct StatusText {
    std::string line;
    std::string progress;
    bool operator==(const StatusText&) const = default;
};

// Counts in the current locale's grouping; while the workspace hides part of
// the library the line is the file count alone.
StatusText statusText(const StatusFigures& figures);

} // namespace quorvane
