// Illustrator-style EPS files written at test time, rendered, and their
// pixels read back in device terms (y up, as the page code sees them).
#pragma once

#include "tests/support/TempDir.h"
#include "VitrineCore/EPSRender/Render.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace eps_fixtures {

inline std::string eps(std::string_view page, std::string_view box = "0 0 100 100") {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n%%BoundingBox: " + std::string(box) +
           "\n%%EndPageSetup\n" + std::string(page) + "\n%%PageTrailer\n%%EOF\n";
}

inline std::string write(const testing_support::TempDir& tree, const std::string& rel, std::string_view bytes) {
    const std::string p = tree.file(rel, 0);
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// Rendered with the plain CMYK formula, so colours do not depend on the
// profiles installed.
inline vitrine::EPSRender::Rendered draw(std::string_view bytes, double longSide = 100) {
    testing_support::TempDir tree;
    const auto file = vitrine::Embedded::File::open(write(tree, "page.eps", bytes));
    if (!file) return {std::nullopt, "cannot open"};
    return vitrine::EPSRender::render(*file, longSide, nullptr);
}

struct Px {
    int r = 0, g = 0, b = 0, a = 0;
};
// The pixel at device (x, y), y counted from the bottom row.
inline Px at(const platform::Image& im, int x, int y) {
    const std::uint8_t* p = im.row(im.height - 1 - y) + static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

} // namespace eps_fixtures
