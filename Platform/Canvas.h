// A 2-D drawing surface for vector artwork (cairo underneath): premultiplied
// 8-bit sRGB pixels, device y pointing up, paths in floating-point
// coordinates, fills, strokes, clips and axial or radial gradients.
#pragma once

#include "Platform/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Affine&) const = default;
    double det() const { return a * d - b * c; }
    std::optional<Affine> inverted() const; // nothing when singular or not finite
    void apply(double& x, double& y) const {
        const double nx = a * x + c * y + tx;
        y = b * x + d * y + ty;
        x = nx;
    }
};

class Path {
public:
    enum class Verb : std::uint8_t { move, line, curve, close };
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();
    void clear() { verbs_.clear(), points_.clear(); }
    bool empty() const { return verbs_.empty(); }
    std::size_t size() const { return verbs_.size(); }
    // Every point mapped through m.
    Path transformed(const Affine& m) const;

    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<double>& points() const { return points_; } // x, y pairs

private:
    std::vector<Verb> verbs_;
    std::vector<double> points_;
};

struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

enum class Winding : std::uint8_t { nonzero, evenOdd };
enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash; // empty: solid
    double phase = 0;
    bool operator==(const StrokeStyle&) const = default;
};

struct GradientStop {
    double offset = 0;
    Rgb color;
    bool operator==(const GradientStop&) const = default;
};

// Axial from (x0, y0) to (x1, y1), or radial from circle (x0, y0, r0) to
// (x1, y1, r1); each end painted beyond itself only when its flag is set.
struct Gradient {
    bool radial = false;
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    std::vector<GradientStop> stops;
    bool extendStart = false;
    bool extendEnd = false;
};

class Canvas {
public:
    // Sides up to this many pixels; larger surfaces are refused.
    static constexpr int maxSide = 32768;
    static constexpr std::int64_t maxPixels = 1ll << 28;

    // A fully transparent surface, antialiased; nothing when it cannot be made.
    static std::optional<Canvas> create(int width, int height);

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    int width() const;
    int height() const;

    void save();    // the clip region
    void restore();
    // Paths are in device coordinates.
    void fill(const Path& path, Winding rule, const Rgb& color);
    void clip(const Path& path, Winding rule);
    // The path is in user coordinates; `ctm` maps them to the device, so the
    // pen is shaped like the artwork.
    void stroke(const Path& userPath, const Affine& ctm, const StrokeStyle& style, const Rgb& color);
    // Paints the whole clip region; gradient coordinates in user space.
    void shade(const Gradient& gradient, const Affine& ctm);

    // True once the graphics library refused an operation; later drawing is lost.
    bool failed() const;
    // True when any pixel has a non-zero alpha.
    bool hasInk() const;
    // The pixels as a picture, top row first (the device's highest y).
    Image image() const;

private:
    struct Impl;
    explicit Canvas(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
