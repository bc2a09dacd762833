// The painting half of the page-code interpreter: graphics state and its
// save stack, paths kept in device space, fills, strokes, clips, colours
// converted from CMYK, and shadings coloured by function dictionaries.
#pragma once

#include "Platform/Canvas.h"
#include "Platform/ColorMatch.h"
#include "VitrineCore/EPSRender/Interpreter.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vitrine::EPSRender {

namespace limits {
inline constexpr double deviceCoordinate = 1e7;
inline constexpr double transformEntry = 1e9;
inline constexpr double lineWidth = 1e6;
inline constexpr double miterLimit = 1e6;
inline constexpr std::size_t dashEntries = 64;
inline constexpr double dashLength = 1e6;
inline constexpr double shadingCoordinate = 1e9;
inline constexpr int gradientStops = 129;
inline constexpr int functionDepth = 5;
inline constexpr std::size_t stitchedFunctions = 4096;
inline constexpr double maxExponent = 64;
inline constexpr std::size_t matchedColours = 4096;
} // namespace limits

// Graphics state saved by "gsave"; the path and the current point are not part of it.
struct GS {
    platform::Affine ctm;
    platform::Rgb rgb;
    double width = 1;
    platform::LineCap cap = platform::LineCap::butt;
    platform::LineJoin join = platform::LineJoin::miter;
    double miter = 10;
    std::vector<double> dash;
    double phase = 0;
    bool operator==(const GS&) const = default;
};

// Device CMYK to sRGB for one run: colours quantised to ten bits a channel
// and cached; only the first 4096 distinct ones go through the matcher.
class CMYKConverter {
public:
    // With no matcher every colour takes the plain formula.
    explicit CMYKConverter(const platform::CMYKMatcher* matcher) : matcher_(matcher) {}
    platform::Rgb rgb(double c, double m, double y, double k);

    static std::uint64_t key(double c, double m, double y, double k);
    std::size_t cached() const { return cache_.size(); }

private:
    std::unordered_map<std::uint64_t, platform::Rgb> cache_;
    const platform::CMYKMatcher* matcher_;
};

class CanvasPainter final : public Painter {
public:
    // `base` maps page space to the canvas's device space.
    CanvasPainter(platform::Canvas& canvas, const platform::Affine& base, const platform::CMYKMatcher* matcher);

    void save() override;
    void restore() override;
    void concat(const Matrix& m) override;
    void lineWidth(double w) override;
    void lineCap(double cap) override;
    void lineJoin(double join) override;
    void miterLimit(double m) override;
    void dash(std::vector<double> lengths, double phase) override;
    void gray(double g) override;
    void rgb(double r, double g, double b) override;
    void cmyk(double c, double m, double y, double k) override;

    void newPath() override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void rmoveTo(double dx, double dy) override;
    void rlineTo(double dx, double dy) override;
    void closePath() override;

    void fill(FillRule rule) override;
    void stroke() override;
    void clip(FillRule rule, bool keepPath) override;
    void shade(const Dict& shading) override;

    // A function dictionary evaluated at t; throws Interpreter::Fail.
    static std::vector<double> eval(const V& function, double t, int depth);
    // Components of a shading colour space; throws Interpreter::Fail.
    static int space(const V* value);

    const GS& state() const { return gs_; }
    const CMYKConverter& converter() const { return conv_; }

private:
    using Point = std::pair<double, double>;
    Point dev(double x, double y) const;
    std::optional<Point> user(Point device) const;
    void clearPath();

    platform::Canvas& canvas_;
    GS gs_;
    std::vector<GS> gstack_;
    platform::Path path_;
    std::optional<Point> cur_;
    std::optional<Point> subStart_;
    CMYKConverter conv_;
};

} // namespace vitrine::EPSRender
