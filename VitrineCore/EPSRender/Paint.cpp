/*
 * Draws on a platform canvas what the interpreter asks for, one call at a time. Points pass
 * through the current matrix as they are added, so the path and current point hold device
 * coordinates and a later concat does not move them; relative moves and strokes go back through
 * the inverse matrix. Setters check a value and store it in gs_, which the painting methods read.
 * Filling and stroking use the path up. Plain CMYK colours and CMYK shadings share one converter
 * and its cache. Bad operands end in a thrown Interpreter::Fail, which nothing here catches.
 */
#include "VitrineCore/EPSRender/Paint.h"

#include <algorithm>
#include <cmath>

namespace vitrine::EPSRender {

namespace {

// Being noreturn, it can end a switch or a non-void function without a return value after it.
[[noreturn]] void fail() { throw Interpreter::Fail{}; }

// A colour component in 0...1; a value that is not a number counts as 0.
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

platform::Rgb clamped(double r, double g, double b) { return {unit(r), unit(g), unit(b)}; }

// An integer selector truncated toward zero; fails when it is not finite or too large.
int selector(double v) {
    // Checked before the cast, since converting a double that int cannot hold is undefined. 2.9
    // gives 2 and -0.5 gives 0.
    if (!std::isfinite(v) || std::abs(v) >= 2147483647.0) fail();
    return static_cast<int>(std::trunc(v));
}

// Accepts the null pointer of a missing dictionary key and fails on it, so callers can pass the
// result of find straight in.
double number(const V* value) {
    if (!value) fail();
    const auto* n = std::get_if<double>(&value->v);
    if (!n) fail();
    return *n;
}

// The value as an array of numbers.
std::vector<double> comps(const V* value) {
    if (!value) fail();
    const auto* a = std::get_if<SharedArray>(&value->v);
    if (!a) fail();
    std::vector<double> out;
    out.reserve((*a)->items.size());
    for (const V& item : (*a)->items) out.push_back(number(&item));
    return out;
}

// "Domain": (0, 1) unless given; two entries, the first below the second.
std::pair<double, double> domain(const Dict& dict) {
    const V* value = dict.find("Domain");
    if (!value) return {0, 1};
    const auto d = comps(value);
    // Written as a negation so that NaN fails too. The strict order keeps d1 - d0 above zero for
    // the division in eval and gives std::clamp the ordered bounds it needs.
    if (d.size() != 2 || !(d[0] < d[1])) fail();
    return {d[0], d[1]};
}

} // namespace

// ---- colour -------------------------------------------------------------------

std::uint64_t CMYKConverter::key(double c, double m, double y, double k) {
    // Rounds to the nearest of 1024 steps: 0.5 gives 511.5 + 0.5 = 512. Because unit comes first,
    // the result stays in 0...1023 and fits its ten bits in the key.
    const auto q = [](double v) { return static_cast<std::uint64_t>(unit(v) * 1023 + 0.5); };
    return q(c) << 30 | q(m) << 20 | q(y) << 10 | q(k);
}

platform::Rgb CMYKConverter::rgb(double c, double m, double y, double k) {
    // The class name is needed because the local variable hides the function of the same name.
    const std::uint64_t key = CMYKConverter::key(c, m, y, k);
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    // The colour is rebuilt from the key, not from the arguments, so all inputs that share a key
    // get the same result whichever came first. An input of 0.5 is converted as 512/1023.
    const double qc = static_cast<double>(key >> 30 & 1023) / 1023, qm = static_cast<double>(key >> 20 & 1023) / 1023,
                 qy = static_cast<double>(key >> 10 & 1023) / 1023, qk = static_cast<double>(key & 1023) / 1023;
    platform::Rgb out{(1 - qc) * (1 - qk), (1 - qm) * (1 - qk), (1 - qy) * (1 - qk)};
    // Each miss adds one entry, so the cache size counts the distinct colours met so far. Past the
    // limit new colours keep the plain formula, while cached ones keep their matched value. The
    // formula's result also stands when the matcher returns nothing.
    if (matcher_ && cache_.size() < limits::matchedColours)
        if (const auto matched = matcher_->rgb(qc, qm, qy, qk)) out = {(*matched)[0], (*matched)[1], (*matched)[2]};
    out = clamped(out.r, out.g, out.b);
    cache_.emplace(key, out);
    return out;
}

// ---- state --------------------------------------------------------------------

CanvasPainter::CanvasPainter(platform::Canvas& canvas, const platform::Affine& base,
                             const platform::CMYKMatcher* matcher)
    : canvas_(canvas), conv_(matcher) {
    gs_.ctm = base;
}

void CanvasPainter::save() {
    // Tested before either stack grows, so gstack_ and the canvas's own saved states stay level.
    // GS has no clip field; the clip is left to the canvas.
    if (gstack_.size() >= static_cast<std::size_t>(limits::savedStates)) fail();
    gstack_.push_back(gs_);
    canvas_.save();
}

void CanvasPainter::restore() {
    if (gstack_.empty()) fail();
    gs_ = std::move(gstack_.back());
    gstack_.pop_back();
    canvas_.restore();
}

// Puts m in front of the current matrix: a point goes through m first, then through the old one.
// With a current scale of 2, a translation by 10 gives tx = 10 * 2 + 0 = 20 device units.
void CanvasPainter::concat(const Matrix& m) {
    const platform::Affine& o = gs_.ctm;
    const platform::Affine n{m.a * o.a + m.b * o.c,          m.a * o.b + m.b * o.d,
                             m.c * o.a + m.d * o.c,          m.c * o.b + m.d * o.d,
                             m.tx * o.a + m.ty * o.c + o.tx, m.tx * o.b + m.ty * o.d + o.ty};
    // The product is tested before it is stored, so a failure leaves the old matrix in place.
    for (const double v : {n.a, n.b, n.c, n.d, n.tx, n.ty})
        if (!std::isfinite(v) || std::abs(v) >= limits::transformEntry) fail();
    gs_.ctm = n;
}

void CanvasPainter::lineWidth(double w) {
    // The negated test also refuses NaN. Zero is allowed, and stroke later widens it to a visible
    // line.
    if (!(w >= 0 && w < limits::lineWidth)) fail();
    gs_.width = w;
}

void CanvasPainter::lineCap(double cap) {
    switch (selector(cap)) {
    case 0: gs_.cap = platform::LineCap::butt; break;
    case 1: gs_.cap = platform::LineCap::round; break;
    case 2: gs_.cap = platform::LineCap::square; break;
    default: fail();
    }
}

void CanvasPainter::lineJoin(double join) {
    switch (selector(join)) {
    case 0: gs_.join = platform::LineJoin::miter; break;
    case 1: gs_.join = platform::LineJoin::round; break;
    case 2: gs_.join = platform::LineJoin::bevel; break;
    default: fail();
    }
}

void CanvasPainter::miterLimit(double m) {
    if (!(m >= 1 && m < limits::miterLimit)) fail();
    gs_.miter = m;
}

void CanvasPainter::dash(std::vector<double> lengths, double phase) {
    if (!std::isfinite(phase) || lengths.size() > limits::dashEntries) fail();
    double sum = 0;
    for (const double v : lengths) {
        if (!(v >= 0 && v < limits::dashLength)) fail();
        sum += v;
    }
    // Lengths that are all zero would never advance along the line, so they become an empty list,
    // as for a solid line. {0, 0} has the sum 0 and is dropped; {0, 3} is kept.
    gs_.dash = sum > 0 ? std::move(lengths) : std::vector<double>{};
    gs_.phase = phase;
}

void CanvasPainter::gray(double g) { gs_.rgb = clamped(g, g, g); }
void CanvasPainter::rgb(double r, double g, double b) { gs_.rgb = clamped(r, g, b); }
void CanvasPainter::cmyk(double c, double m, double y, double k) { gs_.rgb = conv_.rgb(c, m, y, k); }

// ---- paths --------------------------------------------------------------------

CanvasPainter::Point CanvasPainter::dev(double x, double y) const {
    // Both coordinates are parameters passed by value, and apply rewrites them in place. The limit
    // below therefore applies to device coordinates, not to the operands.
    gs_.ctm.apply(x, y);
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) >= limits::deviceCoordinate ||
        std::abs(y) >= limits::deviceCoordinate)
        fail();
    return {x, y};
}

std::optional<CanvasPainter::Point> CanvasPainter::user(Point device) const {
    // A nearly flat matrix would blow small differences up into huge user coordinates, so it
    // counts as having no inverse. NaN fails this test as well.
    if (!(std::abs(gs_.ctm.det()) > 1e-12)) return std::nullopt;
    const auto inv = gs_.ctm.inverted();
    if (!inv) return std::nullopt;
    inv->apply(device.first, device.second);
    return device;
}

// The three members are reset together: a current point left over from an old path would let
// lineTo extend a path that has no start.
void CanvasPainter::clearPath() {
    path_.clear();
    cur_.reset();
    subStart_.reset();
}

void CanvasPainter::newPath() { clearPath(); }

void CanvasPainter::moveTo(double x, double y) {
    // Converted first, so a point out of range throws before the path or the current point
    // changes.
    const Point p = dev(x, y);
    path_.moveTo(p.first, p.second);
    cur_ = subStart_ = p;
}

void CanvasPainter::lineTo(double x, double y) {
    if (!cur_) fail();
    const Point p = dev(x, y);
    path_.lineTo(p.first, p.second);
    cur_ = p;
}

void CanvasPainter::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!cur_) fail();
    const Point a = dev(x1, y1), b = dev(x2, y2), c = dev(x3, y3);
    path_.curveTo(a.first, a.second, b.first, b.second, c.first, c.second);
    cur_ = c;
}

// The offset is in user units under the matrix of this moment, so the current point is mapped
// back, shifted and mapped forward again. With a scale of 2, device x 20 is user 10; dx = 5 makes
// it 15, which lands on device 30.
void CanvasPainter::rmoveTo(double dx, double dy) {
    if (!cur_) fail();
    const auto u = user(*cur_);
    if (!u) fail();
    moveTo(u->first + dx, u->second + dy);
}

void CanvasPainter::rlineTo(double dx, double dy) {
    if (!cur_) fail();
    const auto u = user(*cur_);
    if (!u) fail();
    lineTo(u->first + dx, u->second + dy);
}

void CanvasPainter::closePath() {
    // Without a current point this does nothing, unlike lineTo, which fails.
    if (!cur_) return;
    path_.close();
    // The current point returns to where the subpath began, so a lineTo that follows starts from
    // there.
    cur_ = subStart_;
}

// ---- painting -----------------------------------------------------------------

void CanvasPainter::fill(FillRule rule) {
    // The path is already in device space, so no matrix goes with it. An empty path is not an
    // error here, though clip refuses one.
    if (!path_.empty())
        canvas_.fill(path_, rule == FillRule::evenOdd ? platform::Winding::evenOdd : platform::Winding::nonzero,
                     gs_.rgb);
    clearPath();
}

void CanvasPainter::stroke() {
    if (!path_.empty()) {
        // The root of the determinant is the mean scale of the matrix. At a scale of 0.1 the
        // determinant is 0.01 and its root 0.1, so the least width is 10 user units, one device
        // pixel.
        const double d = std::abs(gs_.ctm.det());
        if (!(d > 1e-12)) fail();
        const auto inv = gs_.ctm.inverted();
        if (!inv) fail();
        platform::StrokeStyle style;
        // Never thinner than about one device pixel.
        style.width = std::max(gs_.width, 1 / std::max(std::sqrt(d), 1e-9));
        style.cap = gs_.cap;
        style.join = gs_.join;
        style.miterLimit = gs_.miter;
        style.dash = gs_.dash;
        style.phase = gs_.phase;
        // The path goes back to user space and the matrix travels with it, so width and dashes are
        // measured in user units and an uneven scale also shapes the pen.
        canvas_.stroke(path_.transformed(*inv), gs_.ctm, style, gs_.rgb);
    }
    clearPath();
}

void CanvasPainter::clip(FillRule rule, bool keepPath) {
    if (path_.empty()) fail();
    canvas_.clip(path_, rule == FillRule::evenOdd ? platform::Winding::evenOdd : platform::Winding::nonzero);
    // With keepPath the same outline can still be filled or stroked afterwards.
    if (!keepPath) clearPath();
}

// ---- shadings -----------------------------------------------------------------

int CanvasPainter::space(const V* value) {
    if (!value) fail();
    const Name* name = std::get_if<Name>(&value->v);
    // A one-element array around the name counts as the name itself. If its element is not a name,
    // the pointer becomes null and the next check fails.
    if (const auto* a = std::get_if<SharedArray>(&value->v); a && (*a)->items.size() == 1)
        name = std::get_if<Name>(&(*a)->items[0].v);
    if (!name) fail();
    if (name->text == "DeviceGray") return 1;
    if (name->text == "DeviceRGB") return 3;
    if (name->text == "DeviceCMYK") return 4;
    fail();
}

void CanvasPainter::shade(const Dict& shading) {
    const double type = number(shading.find("ShadingType"));
    const V* function = shading.find("Function");
    if (!function) fail();
    static constexpr std::string_view allowed[] = {"ShadingType", "ColorSpace", "Coords",   "Domain",
                                                   "Extend",      "Function",   "AntiAlias"};
    // A key outside the list fails the whole shading, so nothing is drawn with one of its settings
    // ignored.
    for (const auto& [key, value] : shading.entries)
        if (std::find(std::begin(allowed), std::end(allowed), key) == std::end(allowed)) fail();
    const int n = space(shading.find("ColorSpace"));
    const std::vector<double> coords = comps(shading.find("Coords"));
    const auto [d0, d1] = domain(shading);
    bool extend[2] = {false, false};
    if (const V* e = shading.find("Extend")) {
        const auto* a = std::get_if<SharedArray>(&e->v);
        if (!a || (*a)->items.size() != 2) fail();
        for (int k = 0; k < 2; ++k) {
            const auto* b = std::get_if<bool>(&(*a)->items[static_cast<std::size_t>(k)].v);
            if (!b) fail();
            extend[k] = *b;
        }
    }

    platform::Gradient g;
    g.extendStart = extend[0];
    g.extendEnd = extend[1];
    g.stops.reserve(limits::gradientStops);
    constexpr int last = limits::gradientStops - 1;
    for (int i = 0; i <= last; ++i) {
        // Samples the function at even steps across the domain, while the stop's own position
        // always runs from 0 to 1. For a domain of 0...2, stop 64 of 128 samples t = 1 and sits at
        // 0.5.
        const double t = d0 + (d1 - d0) * i / last;
        const auto c = eval(*function, t, 0);
        // Guards the indexing below: a function must yield as many values as the colour space has
        // components.
        if (c.size() != static_cast<std::size_t>(n)) fail();
        platform::Rgb rgb = n == 1   ? clamped(c[0], c[0], c[0])
                            : n == 3 ? clamped(c[0], c[1], c[2])
                                     : conv_.rgb(c[0], c[1], c[2], c[3]);
        g.stops.push_back({static_cast<double>(i) / last, rgb});
    }

    if (!(std::abs(gs_.ctm.det()) > 1e-12)) fail();
    const auto inRange = [](double v) { return std::isfinite(v) && std::abs(v) < limits::shadingCoordinate; };
    const int kind = selector(type);
    // Type 3 is radial with two circles as x, y, radius; type 2 is axial with two points. A
    // coordinate count that does not match the type ends in fail.
    if (kind == 3 && coords.size() == 6 && std::all_of(coords.begin(), coords.end(), inRange) && coords[2] >= 0 &&
        coords[5] >= 0) {
        g.radial = true;
        g.x0 = coords[0], g.y0 = coords[1], g.r0 = coords[2], g.x1 = coords[3], g.y1 = coords[4], g.r1 = coords[5];
    } else if (kind == 2 && coords.size() == 4 && std::all_of(coords.begin(), coords.end(), inRange)) {
        g.x0 = coords[0], g.y0 = coords[1], g.x1 = coords[2], g.y1 = coords[3];
    } else {
        fail();
    }
    // Coordinates stay in user space and the matrix goes along. The current path is neither used
    // nor cleared.
    canvas_.shade(g, gs_.ctm);
}

std::vector<double> CanvasPainter::eval(const V& function, double t, int depth) {
    // shade starts at depth 0, so functions may nest six deep. The bound also ends the recursion
    // should a dictionary contain itself.
    if (depth > limits::functionDepth) fail();
    const auto* shared = std::get_if<SharedDict>(&function.v);
    if (!shared) fail();
    const Dict& f = **shared;
    const double type = number(f.find("FunctionType"));
    const auto [d0, d1] = domain(f);
    // std::clamp would let NaN through, so NaN is sent to the start of the domain.
    t = std::isnan(t) ? d0 : std::clamp(t, d0, d1);

    switch (selector(type)) {
    // Interpolates from C0 to C1 by t to the power N. With the defaults 0 and 1, N = 2 and t = 0.5
    // give 0.25.
    case 2: {
        const std::vector<double> c0 = f.find("C0") ? comps(f.find("C0")) : std::vector<double>{0};
        const std::vector<double> c1 = f.find("C1") ? comps(f.find("C1")) : std::vector<double>{1};
        if (c0.empty() || c0.size() != c1.size()) fail();
        const double exponent = number(f.find("N"));
        if (!(exponent >= 0 && exponent <= limits::maxExponent)) fail();
        const double u = exponent == 1 ? t : std::pow(t, exponent); // may be NaN; colours clamp it
        std::vector<double> out(c0.size());
        for (std::size_t j = 0; j < c0.size(); ++j) out[j] = c0[j] + u * (c1[j] - c0[j]);
        return out;
    }
    // Joins k functions end to end: finds the interval t falls in, rescales t to that function's
    // input and evaluates it. With a domain of 0...1, one bound at 0.5 and Encode 0 1 0 1, t =
    // 0.75 goes to the second function as 0.5.
    case 3: {
        const V* fns = f.find("Functions");
        if (!fns) fail();
        const auto* list = std::get_if<SharedArray>(&fns->v);
        if (!list) fail();
        const std::size_t k = (*list)->items.size();
        if (k < 1 || k > limits::stitchedFunctions) fail();
        const std::vector<double> bounds = f.find("Bounds") ? comps(f.find("Bounds")) : std::vector<double>{};
        const std::vector<double> encode = comps(f.find("Encode"));
        // These exact sizes keep the indexing of b and encode in range.
        if (bounds.size() != k - 1 || encode.size() != 2 * k) fail();
        std::vector<double> b;
        b.reserve(k + 1);
        b.push_back(d0);
        b.insert(b.end(), bounds.begin(), bounds.end());
        b.push_back(d1);
        // Intervals exclude their upper end, so t equal to the end of the domain matches none and
        // falls to the last function.
        std::size_t g = k - 1;
        for (std::size_t i = 0; i < k; ++i)
            if (t < b[i + 1]) {
                g = i;
                break;
            }
        const double lo = b[g], hi = b[g + 1];
        const double e0 = encode[2 * g], e1 = encode[2 * g + 1];
        // An interval of no width takes the start of its encoding, which avoids a division by
        // zero.
        const double inner = hi > lo ? e0 + (e1 - e0) * (t - lo) / (hi - lo) : e0;
        return eval((*list)->items[g], inner, depth + 1);
    }
    // Looks t up in a table of 8-bit samples with one input and n outputs, blending the two
    // nearest rows.
    case 0: {
        const std::vector<double> range = comps(f.find("Range"));
        if (range.size() < 2 || range.size() % 2 != 0) fail();
        const std::size_t n = range.size() / 2;
        const V* sizeValue = f.find("Size");
        double sizeNumber = 0;
        if (sizeValue && std::holds_alternative<SharedArray>(sizeValue->v)) {
            const auto s = comps(sizeValue);
            if (s.size() != 1) fail();
            sizeNumber = s[0];
        } else {
            sizeNumber = number(sizeValue);
        }
        // Tested before the cast, so the conversion is defined and the table has two rows or more.
        if (!(sizeNumber >= 2 && sizeNumber <= 65536)) fail();
        const auto size = static_cast<std::size_t>(sizeNumber);
        if (number(f.find("BitsPerSample")) != 8) fail();
        const V* source = f.find("DataSource");
        const auto* data = source ? std::get_if<Str>(&source->v) : nullptr;
        // Extra bytes are accepted, but fewer than size * n would put the last row out of bounds.
        if (!data || !*data || (*data)->size() < size * n) fail();
        if (const V* order = f.find("Order"); order && number(order) != 1) fail();
        const std::vector<double> enc =
            f.find("Encode") ? comps(f.find("Encode")) : std::vector<double>{0, static_cast<double>(size - 1)};
        if (enc.size() != 2) fail();
        const std::vector<double> dec = f.find("Decode") ? comps(f.find("Decode")) : range;
        if (dec.size() != range.size()) fail();

        // Maps t from the domain to a row position. With 256 rows and the default encoding, t =
        // 0.5 gives 127.5, so rows 127 and 128 are mixed in equal parts.
        double e = (t - d0) * (enc[1] - enc[0]) / (d1 - d0) + enc[0];
        e = std::isnan(e) ? 0 : std::clamp(e, 0.0, static_cast<double>(size - 1));
        const auto i0 = static_cast<std::size_t>(std::floor(e));
        // On the last row there is no next one, so the row is blended with itself.
        const std::size_t i1 = std::min(i0 + 1, size - 1);
        const double frac = e - static_cast<double>(i0);
        const auto& bytes = **data;
        std::vector<double> out(n);
        for (std::size_t j = 0; j < n; ++j) {
            // A plain char may be signed, and a sample of 200 would then read as negative.
            const double s0 = static_cast<unsigned char>(bytes[i0 * n + j]);
            const double s1 = static_cast<unsigned char>(bytes[i1 * n + j]);
            const double v = (s0 + (s1 - s0) * frac) / 255;
            const double o = dec[2 * j] + v * (dec[2 * j + 1] - dec[2 * j]);
            // A reversed Range pair is put in order first, because std::clamp needs its lower
            // bound first.
            const double lo = std::min(range[2 * j], range[2 * j + 1]), hi = std::max(range[2 * j], range[2 * j + 1]);
            out[j] = std::isnan(o) ? o : std::clamp(o, lo, hi);
        }
        return out;
    }
    default: fail();
    }
}

} // namespace vitrine::EPSRender
