// Reading lines of text on Tesseract with its English data.
#include "Platform/ModelRuntime/Module/Makers.h"

#include <dlfcn.h>

#include <algorithm>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace platform::models {

namespace {

// The engine's OpenMP runtime comes with the library; it is reached by name
// so nothing of ours is built with OpenMP. The level applies to the calling
// thread only: 0 runs every parallel region it meets on that thread alone.
// This module is loaded locally: the default lookup from here searches its
// own libraries too.
void holdOpenMpToThisThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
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

class Reader final : public TextReader {
public:
    explicit Reader(bool singleThreaded) : singleThreaded_(singleThreaded) {
        if (singleThreaded_) holdOpenMpToThisThread();
        // The engine's diagnostics go nowhere; failures show as no result.
        api_.SetVariable("debug_file", "/dev/null");
        ready_ = api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
        if (ready_) {
            api_.SetPageSegMode(tesseract::PSM_AUTO);
            api_.SetVariable("debug_file", "/dev/null");
        }
    }
    ~Reader() override {
        if (ready_) api_.End();
    }

    bool ready() const override { return ready_; }

    std::optional<std::vector<TextLine>> read(std::span<const std::uint8_t> grey, int width, int height) override {
        if (!ready_ || width <= 0 || height <= 0 ||
            grey.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
            return std::nullopt;
        if (singleThreaded_) holdOpenMpToThisThread();
        try {
            api_.SetImage(grey.data(), width, height, 1, width);
            // Thumbnails carry no resolution; a fixed one keeps the engine from guessing.
            api_.SetSourceResolution(300);
            std::vector<TextLine> lines;
            if (api_.Recognize(nullptr) == 0) {
                std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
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
            api_.Clear();
            return lines;
        } catch (const std::exception&) { // too little memory
            api_.Clear();
            return std::nullopt;
        }
    }

private:
    tesseract::TessBaseAPI api_;
    bool ready_ = false;
    bool singleThreaded_;
};

} // namespace

std::unique_ptr<TextReader> makeTextReader(bool singleThreaded) {
    try {
        return std::make_unique<Reader>(singleThreaded);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace platform::models
