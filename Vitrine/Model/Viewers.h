// The viewers' models as the application model drives them: the focus
// viewer and the inspector. The views implement them; the model makes them
// on first use.
#pragma once

#include "Vitrine/Model/Grid.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
struct Image;
}

namespace quorvane {

using ViewerPicture = std::shared_ptr<const platform::Image>;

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
    // Told the file and its full-size picture once the viewer has decoded it.
    using Sharpened = std::function<void(const vitrine::Item&, const ViewerPicture&)>;
    virtual void setOnSharpened(Sharpened sharpened) { (void)sharpened; }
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
    // A sharper thumbnail of the file shown.
    virtual void showThumb(ViewerPicture picture) { (void)picture; }
};

} // namespace quorvane
