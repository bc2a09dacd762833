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
    // The last `odd` elements change sign in the print of the picture
    // mirrored left to right; the others stay as they are.
    std::size_t odd = 0;
    bool operator==(const FeaturePrint&) const = default;
};

class FeaturePrinter {
public:
    virtual ~FeaturePrinter() = default;
    // The print of the whole picture; nothing when it can't be made.
    virtual std::optional<FeaturePrint> print(const Image& image) const = 0;
    // The print of the art alone, for a picture that has a ground to take
    // away (transparency, or one colour all around the art), so that art
    // matches its copies on any ground; nothing for a picture without one.
    virtual std::optional<FeaturePrint> printArt(const Image&) const { return std::nullopt; }
    // The print of the picture's middle alone, so that a crop of it finds
    // it; nothing when the printer has no such print.
    virtual std::optional<FeaturePrint> printCentre(const Image&) const { return std::nullopt; }
};

// Colour layout (an 8 x 8 grid of brightness and two opponent colours) and
// edge structure (gradient orientations of a 32 x 32 grey sample in 4 x 4
// cells), every part centred so that unlike pictures point apart. A uniform
// border (a colour or transparency at all four corners, as bars, a frame or
// a plain ground around art) is cut away first, and brightness is scaled by
// its spread, so a resized, recompressed, lighter, padded or greyscale copy,
// or the same art over white, black or nothing, gives nearly the same print.
// Colour counts for at most part of the layout, so a grey copy of a vivid
// picture stays near it, and a block's distance from the mean is squashed,
// so a caption laid over a few blocks can't outweigh the rest.
// Values come in mirror pairs turned into sums (kept by a left-right mirror)
// and differences (negated by it), the differences last (`odd`).
//
// A picture with transparency is printed as it shows over white (where most
// such art is placed and exported), and its art print is of the art over
// nothing. An opaque picture's art print takes its ground away first: the
// colour at all four corners, as far as it reaches in from the edges, becomes
// transparent. So a logo matches its exports over white, black or any
// artboard colour, and those exports match each other.
//
// The centre print is the print of the middle `centreShare` of the picture
// (of each side), made as the whole picture's is: a crop taken anywhere in
// the picture shares most of that middle.
class SampleFeaturePrinter final : public FeaturePrinter {
public:
    static constexpr int workGrid = 64;
    static constexpr double centreShare = 0.85;
    static constexpr int colourGrid = 8;
    static constexpr int edgeSample = 32;
    static constexpr int edgeCells = 4;
    static constexpr int orientations = 8;
    static constexpr std::size_t length =
        colourGrid * colourGrid * 3 + edgeCells * edgeCells * orientations;

    std::optional<FeaturePrint> print(const Image& image) const override;
    std::optional<FeaturePrint> printArt(const Image& image) const override;
    std::optional<FeaturePrint> printCentre(const Image& image) const override;
    // The values of the picture as it is drawn, over nothing where it is
    // clear, as floats; `odd`, when given, receives how many of them (the
    // last ones) change sign under a mirror.
    static std::optional<std::vector<float>> describe(const Image& image, std::size_t* odd = nullptr);
};

} // namespace platform
