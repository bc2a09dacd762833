// Picture classification into the privacy flag bits: the child rule on the
// scene labels, and the explicit-content levels.
#pragma once

#include <cstdint>

#include "Platform/Image.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Privacy/PictureLabeler.h"

namespace vitrine::Privacy {

// Set at start-up only; read by every classifying thread.
inline float childThreshold = 0.7f;
inline float explicitThreshold = 0.5f;

// The flag bits of a picture by the labeler and explicit-content model given
// (either may be absent); never fails, always holds `checked`.
std::uint8_t classify(const platform::Image& image, bool nsfwCheck, const PictureLabeler* labeler,
                      const NSFWModel* model);

// The first `top` scene labels (a diagnostic); empty without a labeler or
// when labelling fails.
PictureLabeler::Labels labels(const PictureLabeler* labeler, const platform::Image& image, int top);

} // namespace vitrine::Privacy
