// Feature prints: a vector that describes how a picture looks, so that two
// pictures can be compared by it. The default printer works from the picture
// alone (colour layout and edge structure of a small sample) and needs no model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Image.h"

namespace platform {

struct FeaturePrint {
    enum class ElementType { float32, float64 };
    ElementType type = ElementType::float32;
    std::size_t count = 0;          // elements
    std::vector<std::uint8_t> data; // `count` elements in native byte order
    bool operator==(const FeaturePrint&) const = default;
};

class FeaturePrinter {
public:
    virtual ~FeaturePrinter() = default;
    // The print of the whole picture; nothing when it can't be made.
    virtual std::optional<FeaturePrint> print(const Image& image) const = 0;
};

// Colour layout (an 8 x 8 grid of brightness and two opponent colours) and
// edge structure (gradient orientations of a 32 x 32 grey sample in 4 x 4
// cells), every part centred so that unlike pictures point apart. A resized
// or recompressed copy gives nearly the same print.
class SampleFeaturePrinter final : public FeaturePrinter {
public:
    static constexpr int colourGrid = 8;
    static constexpr int edgeSample = 32;
    static constexpr int edgeCells = 4;
    static constexpr int orientations = 8;
    static constexpr std::size_t length =
        colourGrid * colourGrid * 3 + edgeCells * edgeCells * orientations;

    std::optional<FeaturePrint> print(const Image& image) const override;
    // The same values as floats.
    static std::optional<std::vector<float>> describe(const Image& image);
};

} // namespace platform
