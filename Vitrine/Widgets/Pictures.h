// Pictures as the views hold them: the thumbnail service's shared pixels,
// wrapped for Qt without a copy, with the backdrop class of each picture
// and the seam every view reads them through.
#pragma once

#include "Vitrine/Model/Pictures.h"

#include <QImage>

namespace quorvane {

// The service's picture as Qt sees it: the same pixels, not a copy. The
// image is valid while `picture` lives.
QImage wrap(const Picture& picture);

} // namespace quorvane
