// Which backdrop a thumbnail is shown on, judged from a small sample of its
// pixels, and whether a picture is blank white all over.
#pragma once

#include "Platform/Image.h"

namespace vitrine {

enum class Backdrop { opaque, paper, light, dark };

namespace backdrops {

// Every class but opaque is drawn with room around it.
inline constexpr bool needsRoom(Backdrop b) { return b != Backdrop::opaque; }

// Never fails: a picture that cannot be sampled is opaque.
Backdrop of(const platform::Image& image);
// Never fails: a picture that cannot be sampled is not blank.
bool isBlankWhite(const platform::Image& image);

} // namespace backdrops
} // namespace vitrine
