// The viewers' models as the application model drives them: the focus
// viewer, the inspector and the mini panel. The views implement them; the
// model makes the first two on first use.
#pragma once

#include "Vitrine/Model/Grid.h"

#include <cstddef>
#include <optional>

namespace quorvane {

// Shows one file of the main grid at full size over the grid.
class FocusViewer {
public:
    virtual ~FocusViewer() = default;
    // The file, its position in the grid and the grid's count of files.
    virtual void show(const vitrine::Item& item, std::size_t index, std::size_t count) = 0;
    // Stops loading and playback, clears the viewer and frees what it downloaded.
    virtual void close() = 0;
    // Plays or pauses the video.
    virtual void togglePlay() = 0;
    virtual const std::optional<vitrine::Item>& item() const = 0;
    virtual std::size_t index() const = 0;
    // The file shown is online-only.
    virtual bool online() const = 0;
    // The file shown plays as a video.
    virtual bool hasPlayer() const = 0;
};

// The details of one file beside the grid.
class Inspector {
public:
    virtual ~Inspector() = default;
    // None clears it.
    virtual void show(const std::optional<vitrine::Item>& item) = 0;
    virtual const std::optional<vitrine::Item>& item() const = 0;
    // Setting a file lists its look-alikes.
    virtual void setSimilarAnchor(const std::optional<vitrine::Item>& item) = 0;
};

// The floating mini panel, once it has been made.
class MiniPanel {
public:
    virtual ~MiniPanel() = default;
    virtual Grid& grid() = 0;
    // The main grid's new files.
    virtual void mainChanged(const Items& items) = 0;
};

} // namespace quorvane
