// Reading lines of text in a picture, on Tesseract with its English data (in
// the model module, loaded with the first engine). An engine is not
// thread-safe: each thread uses its own (see recogniseText).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Image.h"

namespace platform {

namespace models {
class TextReader;
}

struct TextLine {
    std::string text; // UTF-8, without the line break
    float confidence = 0; // 0 to 1
    bool operator==(const TextLine&) const = default;
};

class TextRecognizer {
public:
    // Pictures are shrunk to this long side before reading, so a full-size
    // picture never costs more than a large thumbnail.
    static constexpr int maxSide = 2048;
    // Small pictures are enlarged to at least this long side: the engine
    // misses text whose letters are only a few pixels high.
    static constexpr int minSide = 1024;

    // Loads the English data; `available()` is false when it or the model
    // module is missing.
    // With `singleThreaded` the engine's OpenMP regions run on the calling
    // thread alone, which is much faster when several engines run at once.
    explicit TextRecognizer(bool singleThreaded = true);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    bool available() const;
    // The lines found, in reading order; nothing when the engine is missing or
    // the picture is empty. Never throws.
    std::optional<std::vector<TextLine>> recognise(const Image& image);

private:
    std::unique_ptr<models::TextReader> engine_;
};

// The lines of text in a picture, read by the calling thread's own engine
// (made on its first call and kept until the thread ends); empty when nothing
// can be read.
std::vector<TextLine> recogniseText(const Image& image);

} // namespace platform
