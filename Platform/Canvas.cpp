/*
 * Draws vector paths and gradients with cairo into an in-memory ARGB surface and copies the result
 * out as an Image. Callers work with y pointing up, and a flip matrix set at creation turns that
 * into cairo's y-down rows. fill and clip use that matrix as it stands, while stroke and shade put
 * a caller's transform in front of it between a save and a restore. Drawing calls report no errors
 * themselves; cairo keeps the first one in the context, where failed() finds it.
 */
#include "Platform/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace platform {

std::optional<Affine> Affine::inverted() const {
    const double det = this->det();
    if (!std::isfinite(det) || det == 0) return std::nullopt;
    Affine inv{d / det, -b / det, -c / det, a / det, 0, 0};
    // The inverse must undo the translation after the linear part: scale 2 with tx 10 inverts to
    // scale 0.5 with tx -5.
    inv.tx = -(inv.a * tx + inv.c * ty);
    inv.ty = -(inv.b * tx + inv.d * ty);
    // A tiny but nonzero determinant can still overflow the divisions above, so the results are
    // tested too.
    for (const double v : {inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty})
        if (!std::isfinite(v)) return std::nullopt;
    return inv;
}

void Path::moveTo(double x, double y) {
    verbs_.push_back(Verb::move);
    // Coordinates lie in one flat list without separators: move and line own two numbers, curve
    // six, close none. addPath depends on these counts to stay in step.
    points_.insert(points_.end(), {x, y});
}
void Path::lineTo(double x, double y) {
    verbs_.push_back(Verb::line);
    points_.insert(points_.end(), {x, y});
}
void Path::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    verbs_.push_back(Verb::curve);
    points_.insert(points_.end(), {x1, y1, x2, y2, x3, y3});
}
void Path::close() { verbs_.push_back(Verb::close); }

Path Path::transformed(const Affine& m) const {
    Path out = *this;
    for (std::size_t k = 0; k + 1 < out.points_.size(); k += 2) m.apply(out.points_[k], out.points_[k + 1]);
    return out;
}

// Owns the cairo objects. The destructor accepts a half-built state, so create() can simply return
// on an error.
struct Canvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int width = 0;
    int height = 0;
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
    // Device space: y up, the origin at the lower left.
    cairo_matrix_t flip() const {
        cairo_matrix_t m;
        // Maps y to height - y: with height 100, y = 10 lands on 90.
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, height);
        return m;
    }
    void setTransform(const Affine& ctm) {
        cairo_matrix_t user;
        cairo_matrix_init(&user, ctm.a, ctm.b, ctm.c, ctm.d, ctm.tx, ctm.ty);
        const cairo_matrix_t device = flip();
        cairo_matrix_t both;
        // cairo applies the first operand first, so points go through the caller's transform and
        // then the flip. Swapping them would flip before the transform.
        cairo_matrix_multiply(&both, &user, &device);
        cairo_set_matrix(cr, &both);
    }
    void addPath(const Path& path) {
        // Drops whatever path is still current, so that shapes never accumulate.
        cairo_new_path(cr);
        const auto& p = path.points();
        std::size_t at = 0;
        for (const Path::Verb verb : path.verbs()) {
            switch (verb) {
            case Path::Verb::move: cairo_move_to(cr, p[at], p[at + 1]), at += 2; break;
            case Path::Verb::line: cairo_line_to(cr, p[at], p[at + 1]), at += 2; break;
            case Path::Verb::curve:
                cairo_curve_to(cr, p[at], p[at + 1], p[at + 2], p[at + 3], p[at + 4], p[at + 5]);
                at += 6;
                break;
            case Path::Verb::close: cairo_close_path(cr); break;
            }
        }
    }
    // The four device corners in user space.
    std::optional<std::array<std::pair<double, double>, 4>> corners(const Affine& ctm) const {
        // A transform that squashes the plane has no inverse, hence no corners; shade() then
        // paints nothing.
        const auto inv = ctm.inverted();
        if (!inv) return std::nullopt;
        std::array<std::pair<double, double>, 4> out{{{0, 0}, {width, 0}, {0, height}, {width, height}}};
        for (auto& [x, y] : out) inv->apply(x, y);
        return out;
    }
};

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the class, because unique_ptr needs the complete Impl to destroy it.
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

std::optional<Canvas> Canvas::create(int width, int height) {
    // Widened before multiplying, so the area cannot overflow an int ahead of the comparison.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide ||
        static_cast<std::int64_t>(width) * height > maxPixels)
        return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height); // starts transparent
    // cairo reports failure through an object in an error state and not a null pointer, so the
    // status has to be asked for.
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    impl->cr = cairo_create(impl->surface);
    if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_set_antialias(impl->cr, CAIRO_ANTIALIAS_GOOD);
    const cairo_matrix_t m = impl->flip();
    cairo_set_matrix(impl->cr, &m);
    return Canvas(std::move(impl));
}

int Canvas::width() const { return impl_->width; }
int Canvas::height() const { return impl_->height; }

// Saves nest and cover the clip and the matrix. A restore without its save puts the context into
// an error state for good.
void Canvas::save() { cairo_save(impl_->cr); }
void Canvas::restore() { cairo_restore(impl_->cr); }

// The path must already be in device coordinates, y up; no caller transform is applied here.
void Canvas::fill(const Path& path, Winding rule, const Rgb& color) {
    cairo_t* cr = impl_->cr;
    impl_->addPath(path);
    cairo_set_fill_rule(cr, rule == Winding::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, 1);
    cairo_fill(cr);
}

// Narrows the current clip and never widens it; only restoring an earlier save undoes it.
void Canvas::clip(const Path& path, Winding rule) {
    cairo_t* cr = impl_->cr;
    impl_->addPath(path);
    cairo_set_fill_rule(cr, rule == Winding::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

// The path comes in user space, unlike in fill, so that the pen goes through the transform as
// well: a stretch in x alone makes vertical lines thicker than horizontal ones.
void Canvas::stroke(const Path& userPath, const Affine& ctm, const StrokeStyle& style, const Rgb& color) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    impl_->setTransform(ctm);
    impl_->addPath(userPath);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, 1);
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, style.miterLimit);
    // An empty dash list gives a solid line.
    cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.phase);
    cairo_stroke(cr);
    cairo_restore(cr);
}

namespace {

using Point = std::pair<double, double>;

// Positive when o, a, b turn left: (0,0), (1,0), (1,1) gives 1. Zero means that they lie on one
// line.
double cross(const Point& o, const Point& a, const Point& b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// Monotone chain; the hull in counter-clockwise order.
std::vector<Point> convexHull(std::vector<Point> pts) {
    // The chain needs its points ordered by x, then y.
    std::sort(pts.begin(), pts.end());
    if (pts.size() < 3) return pts;
    std::vector<Point> hull(2 * pts.size());
    std::size_t k = 0;
    for (const Point& p : pts) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    // Walks back for the upper side. The lower bound keeps it from removing points of the finished
    // lower side.
    for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The walk ends on the starting point again, so the duplicate is dropped.
    hull.resize(k - 1);
    return hull;
}

void addPolygon(cairo_t* cr, const std::vector<Point>& pts) {
    cairo_new_path(cr);
    // With no current point, cairo treats the first line as a move.
    for (const auto& [x, y] : pts) cairo_line_to(cr, x, y);
    cairo_close_path(cr);
}

} // namespace

void Canvas::shade(const Gradient& g, const Affine& ctm) {
    cairo_t* cr = impl_->cr;
    const auto corners = impl_->corners(ctm);
    // Returning before the pattern is created leaves nothing to release.
    if (!corners || g.stops.empty()) return;
    cairo_pattern_t* pattern = g.radial ? cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1)
                                        : cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1);
    for (const GradientStop& s : g.stops)
        cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.color.r, s.color.g, s.color.b, 1);
    // Cairo extends both ends or neither. One end alone is emulated: the
    // pattern pads both ends and the clip takes away what lies beyond the
    // end that must not extend.
    const bool mixed = g.extendStart != g.extendEnd;
    cairo_pattern_set_extend(pattern, g.extendStart || g.extendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);

    cairo_save(cr);
    impl_->setTransform(ctm);
    if (mixed && !g.radial) {
        // Axial: keep the half-plane on the painted side of the end line.
        const double ux = g.x1 - g.x0, uy = g.y1 - g.y0, len = std::hypot(ux, uy);
        // An axis of zero length has no direction, and normalising it would divide by zero.
        if (len > 0) {
            const double dx = ux / len, dy = uy / len, nx = -dy, ny = dx;
            // Ends up beyond the distance from either end point to the farthest corner, so a
            // rectangle reaching that far to both sides and twice as far forward covers its half
            // of the surface.
            double reach = 1;
            for (const auto& [x, y] : *corners)
                reach = std::max({reach, std::hypot(x - g.x0, y - g.y0) + 1, std::hypot(x - g.x1, y - g.y1) + 1});
            // Start not extended: the side ahead of the start line; end not extended: behind the end line.
            const double ox = g.extendEnd ? g.x0 : g.x1, oy = g.extendEnd ? g.y0 : g.y1;
            // For an axis from (0,0) to (10,0) that extends only at its end, a reach of 50 keeps x
            // from 0 to 100 and y from -50 to 50.
            const double sign = g.extendEnd ? 1 : -1;
            addPolygon(cr, {{ox + reach * nx, oy + reach * ny},
                            {ox - reach * nx, oy - reach * ny},
                            {ox - reach * nx + sign * 2 * reach * dx, oy - reach * ny + sign * 2 * reach * dy},
                            {ox + reach * nx + sign * 2 * reach * dx, oy + reach * ny + sign * 2 * reach * dy}});
            cairo_clip(cr);
        }
    } else if (mixed) {
        // Radial: the circles for t over [0, T] (or [-T, 1]) cover exactly
        // the convex hull of the two end circles. T doubles until its circle
        // holds the whole surface, stops where the radius reaches zero, and
        // is bounded so that the hull stays within the device's reach. Where
        // circles beyond the unextended end overlap the painted region,
        // cairo's colour there comes from the padded end.
        const double dr = g.r1 - g.r0;
        const double dir = g.extendEnd ? 1 : -1;
        // Centre and radius vary linearly with t: 0 is the start circle, 1 the end circle, and
        // values outside extend the gradient.
        const auto circle = [&](double t) {
            return std::array<double, 3>{g.x0 + t * (g.x1 - g.x0), g.y0 + t * (g.y1 - g.y0), g.r0 + t * dr};
        };
        // The middle of the surface in user space and the distance to its farthest corner, at
        // least 1, give the scale for the bound below.
        double cx = 0, cy = 0, span = 1;
        for (const auto& [x, y] : *corners) cx += x / 4, cy += y / 4;
        for (const auto& [x, y] : *corners) span = std::max(span, std::hypot(x - cx, y - cy));
        const double fixedEnd = g.extendEnd ? 0 : 1;
        // How far past the fixed end the radius reaches 0, when it shrinks that way.
        double zero = INFINITY;
        // Radii 10 and 5 extended at the end reach zero at t = 2; radii 5 and 10 extended at the
        // start do so at t = -1, also 2 away from the fixed end.
        if (dr * dir < 0) zero = std::max(0.0, (-g.r0 / dr - fixedEnd) * dir);
        double t = 1;
        // Starting at 1 takes in the other end circle at least. A break skips the doubling, so t
        // keeps the value that was just tested.
        for (int step = 0; step < 40; ++step, t *= 2) {
            const auto c = circle(fixedEnd + dir * std::min(t, zero));
            bool covers = c[2] >= 0;
            for (const auto& [x, y] : *corners) covers = covers && std::hypot(x - c[0], y - c[1]) <= c[2];
            if (covers || t >= zero || std::hypot(c[0] - cx, c[1] - cy) + c[2] > 64 * span) break;
        }
        const double far = fixedEnd + dir * std::min(t, zero);
        std::vector<Point> pts;
        for (const double at : {fixedEnd, far}) {
            const auto c = circle(at);
            // Rounding can leave the radius a hair below zero at the vanishing point.
            const double r = std::max(0.0, c[2]);
            for (int k = 0; k < 96; ++k) {
                // The sides of a 96-corner polygon dip to about 0.9995 of its radius; the factor
                // 1.001 brings them back outside the circle.
                const double angle = 2 * std::numbers::pi * k / 96;
                // Slightly outside the circle, so the polygon holds it whole.
                pts.emplace_back(c[0] + r * 1.001 * std::cos(angle), c[1] + r * 1.001 * std::sin(angle));
            }
        }
        addPolygon(cr, convexHull(std::move(pts)));
        cairo_clip(cr);
    }
    // Set after the transform, because cairo fixes a pattern to the matrix in force at this call.
    // The paint then fills whatever the clip leaves, including any clip the caller had set.
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    // Gives up only this function's reference; the context holds its own for as long as it needs
    // the pattern.
    cairo_pattern_destroy(pattern);
}

// Errors in cairo are sticky and turn later drawing into no-ops, so one check after a series of
// calls is enough.
bool Canvas::failed() const { return cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS; }

bool Canvas::hasInk() const {
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    if (!data) return false;
    for (int y = 0; y < impl_->height; ++y) {
        // Rows lie stride bytes apart, which may exceed width * 4.
        const unsigned char* row = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < impl_->width; ++x)
            if (row[x * 4 + 3] != 0) return true; // ARGB32 words are B, G, R, A bytes here
    }
    return false;
}

Image Canvas::image() const {
    cairo_surface_flush(impl_->surface);
    Image out = Image::blank(impl_->width, impl_->height, false);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    if (!data || out.empty()) return out;
    for (int y = 0; y < impl_->height; ++y) {
        // Copies the Image's row length, which must therefore not exceed cairo's stride.
        std::memcpy(out.row(y), data + static_cast<std::size_t>(y) * stride, out.stride);
        const std::uint8_t* row = out.row(y);
        // Stops at the first pixel that is not fully opaque; the flag stays false only when all of
        // them are.
        for (int x = 0; x < impl_->width && !out.hasAlpha; ++x) out.hasAlpha = row[x * 4 + 3] != 255;
    }
    return out;
}

} // namespace platform
