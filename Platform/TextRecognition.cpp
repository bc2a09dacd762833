/*
 * Converts a picture to grey pixels at a size fit for reading and passes them to a text engine
 * made by the model runtime. recognise checks the engine first, so nothing is converted without
 * one. recogniseText keeps a recognizer for each thread and turns a missing result into an empty
 * list.
 */
#include "Platform/TextRecognition.h"

#include <algorithm>
#include <cmath>

#include "Platform/ImageIO.h"
#include "Platform/ModelRuntime/Runtime.h"

namespace platform {

namespace {

// The picture on white, as 8-bit grey, scaled to the engine's working size.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

std::optional<Grey> greyForReading(const Image& image) {
    if (image.empty()) return std::nullopt;
    const int longSide = std::max(image.width, image.height);
    double scale = 1.0;
    // A 4096 x 1024 picture gets scale 0.5 and is read at 2048 x 512; one of 100 x 50 would need
    // 10.24 but stops at 4, giving 400 x 200.
    if (longSide > TextRecognizer::maxSide) scale = double(TextRecognizer::maxSide) / longSide;
    else if (longSide < TextRecognizer::minSide) scale = std::min(4.0, double(TextRecognizer::minSide) / longSide);
    // The lower bound keeps a very thin picture from vanishing: 5000 x 1 would otherwise round to
    // a height of 0.
    auto side = [scale](int n) { return std::clamp(static_cast<int>(std::lround(n * scale)), 1, 4096); };
    Grey g;
    g.width = side(image.width);
    g.height = side(image.height);
    const auto rgba = sampleRGBA(image, g.width, g.height);
    if (!rgba) return std::nullopt;
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) {
        const std::uint8_t* p = rgba->data() + 4 * i;
        const int white = 255 - p[3]; // premultiplied: composite over white
        const int r = p[0] + white, gr = p[1] + white, b = p[2] + white;
        // The weights add up to 256, so the shift divides by their sum and 128 rounds; white gives
        // 255 again.
        g.pixels[i] = static_cast<std::uint8_t>((r * 77 + gr * 150 + b * 29 + 128) >> 8);
    }
    return g;
}

} // namespace

TextRecognizer::TextRecognizer(bool singleThreaded) {
    if (const auto* runtime = models::runtime()) engine_ = runtime->makeTextReader(singleThreaded);
}

TextRecognizer::~TextRecognizer() = default;

bool TextRecognizer::available() const { return engine_ && engine_->ready(); }

std::optional<std::vector<TextLine>> TextRecognizer::recognise(const Image& image) {
    if (!available()) return std::nullopt;
    const auto grey = greyForReading(image);
    if (!grey) return std::nullopt;
    return engine_->read(grey->pixels, grey->width, grey->height);
}

std::vector<TextLine> recogniseText(const Image& image) {
    thread_local TextRecognizer engine;
    return engine.recognise(image).value_or(std::vector<TextLine>{});
}

} // namespace platform
