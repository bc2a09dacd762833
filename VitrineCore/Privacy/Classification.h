// Picture classification into the privacy flag bits: the child rule on the
// scene labels, and the explicit-content levels.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Image.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Privacy/PictureLabeler.h"

namespace vitrine::Privacy {

// Set at start-up only; read by every classifying thread.
inline float childThreshold = 0.7f;
inline float explicitThreshold = 0.5f;

// The scene labeler classification uses; none by default.
void setPictureLabeler(std::shared_ptr<const PictureLabeler> labeler);
std::shared_ptr<const PictureLabeler> pictureLabeler();

// The flag bits of a picture; never fails, always holds `checked`.
std::uint8_t classify(const platform::Image& image, bool nsfwCheck);
// The same with the labeler and explicit-content model given (either may be
// absent).
std::uint8_t classify(const platform::Image& image, bool nsfwCheck, const PictureLabeler* labeler,
                      const NSFWModel* model);

// Whether explicit pictures can be recognised; the first call loads the model.
bool nsfwAvailable();

// The first `top` scene labels (a diagnostic); empty when labelling fails.
PictureLabeler::Labels labels(const platform::Image& image, int top);

} // namespace vitrine::Privacy
