#pragma once

namespace quorvane {

// The preview of a grid's selection (the viewers' Space window), which the
// grid tells of selection changes and asks through its Grid seam.
class SelectionPreview {
public:
    virtual ~SelectionPreview() = default;
    virtual bool previewShown() const = 0;
    // Closes the preview for good and frees what it fetched or rendered.
    virtual void closePreview() = 0;
    // After every selection change.
    virtual void selectionMoved() = 0;
};

} // namespace quorvane
