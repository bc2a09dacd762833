// The outside renderers of this system. The thumbnail service and the frame
// grab have no stand-in wired in yet, and the EPS chain's own render, box
// and export lookup none either: each gives nothing, so the routes fall back
// to the embedded previews.
#include "VitrineCore/Thumbnails.h"

namespace vitrine::ThumbnailMaker {

Services systemServices() { return {}; }

} // namespace vitrine::ThumbnailMaker
