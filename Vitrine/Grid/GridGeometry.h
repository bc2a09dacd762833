// Where the tiles of a file grid go, in one of three modes: a regular grid
// of square pictures (with an optional name strip), a masonry of columns in
// which each tile keeps its picture's shape, and a list of full-width rows.
// Pure arithmetic over the item count and the picture shapes: it answers
// frames, the items in a rectangle, the item at a point and where an arrow
// key leads, from the results of its last pass.
#pragma once

#include "Vitrine/Model/Grid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

struct GridPoint {
    double x = 0;
    double y = 0;
    bool operator==(const GridPoint&) const = default;
};

struct GridSize {
    double width = 0;
    double height = 0;
    bool operator==(const GridSize&) const = default;
};

// y grows downwards: y = 0 is the top of the content.
struct GridRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool contains(GridPoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool contains(const GridRect& r) const {
        return r.x >= x && r.maxX() <= maxX() && r.y >= y && r.maxY() <= maxY();
    }
    bool intersects(const GridRect& r) const {
        return !isEmpty() && !r.isEmpty() && r.x < maxX() && x < r.maxX() && r.y < maxY() && y < r.maxY();
    }
    bool operator==(const GridRect&) const = default;
};

// Where the keyboard moves the current tile.
enum class GridStep { left, right, up, down, pageUp, pageDown, first, last };

class GridGeometry {
public:
    using Mode = GridLayout::Mode;
    static constexpr double labelHeight = 22;     // the name strip under a grid tile
    static constexpr double listRowHeight = 44;   // list rows touch
    static constexpr double bottomAllowance = 56; // room below the last row
    static constexpr double masonryGapShare = 0.8;
    static constexpr double minAspect = 0.4; // masonry shapes are drawn within these
    static constexpr double maxAspect = 3;
    static constexpr int maxColumns = 100'000;

    // Settings, read by the next pass.
    Mode mode = Mode::grid;
    double minTile = 168; // the smallest tile width when the columns are computed
    int columns = 0;      // a fixed column count; 0 or less: as many as fit
    bool showLabels = true;
    std::vector<double> aspects; // masonry: width / height of item i's picture
    double gap = 10;             // grid; masonry uses 0.8 of it; list rows have none
    double inset = 12;           // left, right and bottom margin
    double topInset = 12;
    // Called at the end of every pass.
    std::function<void()> onPrepare;

    // The layout pass over `count` items in an available width of `width`.
    void prepare(double width, std::size_t count);
    // A change of the available width needs a pass; height and scrolling do not.
    bool needsPass(double width) const { return width != lastWidth_; }

    GridSize contentSize() const;
    // Where item i goes; an empty rectangle at the origin for an index the
    // last masonry pass did not place.
    GridRect frame(std::size_t i) const;
    // Ascending indexes of the items that may be visible in `r`.
    std::vector<std::size_t> indexes(const GridRect& r) const;
    // The item whose frame holds the point.
    std::optional<std::size_t> indexAt(GridPoint p) const;
    // The item a key leads to from item `from`; none when there is none that
    // way. A page is `page` points high.
    std::optional<std::size_t> step(std::size_t from, GridStep step, double page) const;

    // Results of the last pass.
    int cols() const { return cols_; }
    GridSize cell() const { return cell_; }
    std::size_t count() const { return count_; }
    double lastWidth() const { return lastWidth_; }
    double masonryHeight() const { return mHeight_; }
    std::size_t placed() const { return slots_.size(); }
    const std::vector<std::vector<std::uint32_t>>& columnItems() const { return colItems_; }
    // Bytes kept between passes for the items.
    std::size_t bytesHeld() const;

private:
    struct Slot {
        double y;
        float height;
        std::uint32_t column;
    };

    double rowPitch() const;
    double masonryGap() const { return masonryGapShare * gap; }
    int columnCount(double content, double g) const;
    void placeMasonry(double cw, double g);
    // Items of one masonry column meeting [minY, maxY].
    void columnRange(std::size_t column, double minY, double maxY, std::vector<std::size_t>& out) const;
    std::optional<std::size_t> nearestInColumn(std::size_t column, double y) const;
    std::optional<std::size_t> nearestInRow(long row, double x) const;

    int cols_ = 1;
    GridSize cell_{168, 190};
    std::size_t count_ = 0;
    double lastWidth_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::vector<std::uint32_t>> colItems_;
    double mHeight_ = 0;
};

} // namespace quorvane
