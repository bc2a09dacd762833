#include "Vitrine/Widgets/Pictures.h"

namespace quorvane {

QImage wrap(const Picture& picture) {
    if (!picture || picture->empty()) return {};
    // The const constructor reads the pixels in place.
    return QImage(picture->pixels.data(), picture->width, picture->height, static_cast<qsizetype>(picture->stride),
                  picture->hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace quorvane
