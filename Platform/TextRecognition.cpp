#include "Platform/TextRecognition.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "Platform/ImageIO.h"

namespace platform {

namespace {

// The engine's OpenMP runtime comes with the library; it is reached by name
// so nothing of ours is built with OpenMP. The level applies to the calling
// thread only: 0 runs every parallel region it meets on that thread alone.
void holdOpenMpToThisThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) setLevels(0);
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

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
    if (longSide > TextRecognizer::maxSide) scale = double(TextRecognizer::maxSide) / longSide;
    else if (longSide < TextRecognizer::minSide) scale = std::min(4.0, double(TextRecognizer::minSide) / longSide);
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
        g.pixels[i] = static_cast<std::uint8_t>((r * 77 + gr * 150 + b * 29 + 128) >> 8);
    }
    return g;
}

} // namespace

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
    bool ready = false;
};

TextRecognizer::TextRecognizer(bool singleThreaded) : engine_(std::make_unique<Engine>()), singleThreaded_(singleThreaded) {
    if (singleThreaded_) holdOpenMpToThisThread();
    // The engine's diagnostics go nowhere; failures show as no result.
    engine_->api.SetVariable("debug_file", "/dev/null");
    engine_->ready = engine_->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (engine_->ready) {
        engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
        engine_->api.SetVariable("debug_file", "/dev/null");
    }
}

TextRecognizer::~TextRecognizer() {
    if (engine_ && engine_->ready) engine_->api.End();
}

bool TextRecognizer::available() const { return engine_->ready; }

std::optional<std::vector<TextLine>> TextRecognizer::recognise(const Image& image) {
    if (!engine_->ready) return std::nullopt;
    const auto grey = greyForReading(image);
    if (!grey) return std::nullopt;
    if (singleThreaded_) holdOpenMpToThisThread();
    auto& api = engine_->api;
    api.SetImage(grey->pixels.data(), grey->width, grey->height, 1, grey->width);
    // Thumbnails carry no resolution; a fixed one keeps the engine from guessing.
    api.SetSourceResolution(300);
    std::vector<TextLine> lines;
    if (api.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                std::string line = trimmed(text.get());
                if (line.empty()) continue;
                const float conf = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
                lines.push_back({std::move(line), conf});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    return lines;
}

std::vector<TextLine> recogniseText(const Image& image) {
    thread_local TextRecognizer engine;
    return engine.recognise(image).value_or(std::vector<TextLine>{});
}

} // namespace platform
