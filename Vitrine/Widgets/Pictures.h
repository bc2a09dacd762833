// Pictures as the views hold them: the thumbnail service's shared pixels,
// wrapped for Qt without a copy, and the backdrop class of each picture.
#pragma once

#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"

#include <QImage>

#include <cstddef>
#include <optional>

namespace quorvane {

using Picture = vitrine::ImageMemoryCache::Picture;

// A picture's backdrop class, computed once per picture (by identity) and
// kept for the last 4000 pictures asked about. Any thread.
namespace Backdrops {
inline constexpr std::size_t capacity = 4000;
vitrine::Backdrop of(const Picture& picture);
// The class when it was computed already; never computes.
std::optional<vitrine::Backdrop> known(const Picture& picture);
std::size_t count();
} // namespace Backdrops

// The service's picture as Qt sees it: the same pixels, not a copy. The
// image is valid while `picture` lives.
QImage wrap(const Picture& picture);

} // namespace quorvane
