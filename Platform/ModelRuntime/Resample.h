// Picture preparation shared by the models: a region of a picture resampled
// to the model's input size as RGB floats in [0, 1].
#pragma once

#include <vector>

#include "Platform/Image.h"

namespace platform {

// Resamples the source rectangle (x, y, w, h in pixels) to outW x outH with a
// triangle filter widened to the shrink factor, so downscaling averages every
// source pixel. Answers outH * outW * 3 values, rows top to bottom, R G B.
// Colours stay premultiplied: a transparent area reads as black.
std::vector<float> resampleRGB(const Image& image, double x, double y, double w, double h, int outW, int outH);

// The centred square of the picture, side min(width, height), scaled to
// size x size: the shorter side fills the input, the middle is kept.
std::vector<float> centreCropRGB(const Image& image, int size);

// The whole picture stretched to outW x outH.
std::vector<float> scaleFillRGB(const Image& image, int outW, int outH);

} // namespace platform
