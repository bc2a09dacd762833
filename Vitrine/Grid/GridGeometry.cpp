/*
 * Computes tile positions as plain arithmetic: a pass takes a width and an item count and fixes
 * the column count and cell size, and the queries then work from those. Grid and list positions
 * follow from the index by division, so nothing is stored per item. Masonry has no such formula,
 * so its pass stores a slot per item and a list of indexes per column, which the queries search by
 * bisection. The queries also read the mode, gap and insets directly, so a changed setting needs a
 * new pass before its answers fit together.
 */
#include "Vitrine/Grid/GridGeometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// An unusable shape (none, zero, not a number) is square.
double drawnAspect(double a) {
    if (!std::isfinite(a) || a <= 0) return 1;
    // A shape of 5 is drawn as 3 and one of 0.1 as 0.4. Infinity was already turned into 1 above,
    // so it does not reach the upper limit.
    return std::clamp(a, GridGeometry::minAspect, GridGeometry::maxAspect);
}

} // namespace

double GridGeometry::rowPitch() const { return mode == Mode::list ? listRowHeight : cell_.height + gap; }

// A fixed count wins over fitting. Otherwise n tiles need n * minTile + (n - 1) * g, so adding one
// g to the content makes it a plain division: content 776 with tiles of 168 and a gap of 10 gives
// 786 / 178 = 4.4, so 4 columns.
int GridGeometry::columnCount(double content, double g) const {
    if (columns >= 1) return std::min(columns, maxColumns);
    // Narrow widths and odd settings (a tile and gap of 0 or less) fall back
    // to one column rather than dividing by zero or going negative.
    const double per = minTile + g;
    if (!(per > 0)) return 1;
    const double fit = std::floor((content + g) / per);
    // Written as a negation so that a NaN also gives one column.
    if (!(fit >= 1)) return 1;
    // The limit is applied while the value is still a double, because converting one too large for
    // an int is undefined.
    return static_cast<int>(std::min(fit, static_cast<double>(maxColumns)));
}

// The order matters: the column count and cell size must be set before the masonry placement reads
// them, and the callback runs last so that it sees finished results.
void GridGeometry::prepare(double width, std::size_t count) {
    lastWidth_ = width;
    count_ = count;
    const double content = width - 2 * inset;
    // A masonry pass writes over the last one's slots and columns in place:
    // freeing and faulting in a large list's again would cost more than the pass.
    if (mode != Mode::masonry) {
        slots_.clear();
        colItems_.clear();
    }
    mHeight_ = 0;
    if (mode == Mode::list) {
        cols_ = 1;
        cell_ = {std::max(1.0, content), listRowHeight};
    } else {
        const double g = mode == Mode::grid ? gap : masonryGap();
        // At width 800 with insets of 12 and a gap of 10, the content is 776 and 4 columns fit:
        // (776 - 30) / 4 = 186.5, floored to 186. The 2 points left over stay at the right edge.
        // With labels the cell is 186 by 208.
        cols_ = columnCount(content, g);
        // A tile is at least one point wide, however narrow the view.
        const double cw = std::max(1.0, std::floor((content - (cols_ - 1) * g) / cols_));
        const double label = mode == Mode::grid && showLabels ? labelHeight : 0;
        cell_ = {cw, cw + label};
        if (mode == Mode::masonry) placeMasonry(cw, g);
    }
    if (onPrepare) onPrepare();
}

// Needs at least one column, which columnCount guarantees. Items are placed in index order, so
// with a gap of 0 or more both the indexes and the tile edges rise down each column; the binary
// searches below depend on that.
void GridGeometry::placeMasonry(double cw, double g) {
    const auto columnsHere = static_cast<std::size_t>(cols_);
    std::vector<double> bottoms(columnsHere, topInset);
    colItems_.resize(columnsHere);
    for (auto& list : colItems_) {
        list.clear();
        // An even share plus one; a column that collects many flat tiles can still grow past it.
        list.reserve(count_ / columnsHere + 1);
    }
    slots_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        // The shortest column; on a tie the leftmost. Which one it is cannot
        // be foreseen, so the search takes no branch on it.
        std::size_t column = 0;
        double shortest = bottoms[0];
        for (std::size_t c = 1; c < columnsHere; ++c) {
            const bool lower = bottoms[c] < shortest;
            shortest = lower ? bottoms[c] : shortest;
            column = lower ? c : column;
        }
        // The shapes may be fewer than the items; those without one are square.
        const double a = i < aspects.size() ? drawnAspect(aspects[i]) : 1.0;
        // A column 188 wide and a shape of 1.5 give 125.33, rounded to 125. The minimum of 1 keeps
        // every tile from having no height.
        const double h = std::max(1.0, std::round(cw / a));
        slots_[i] = {shortest, static_cast<float>(h), static_cast<std::uint32_t>(column)};
        // Includes the gap, so this is directly the top of the column's next tile.
        bottoms[column] = shortest + h + g;
        colItems_[column].push_back(static_cast<std::uint32_t>(i));
    }
    mHeight_ = (bottoms.empty() ? topInset : *std::max_element(bottoms.begin(), bottoms.end())) + inset;
}

GridSize GridGeometry::contentSize() const {
    if (mode == Mode::masonry) return {lastWidth_, mHeight_ + bottomAllowance};
    const auto perRow = static_cast<std::size_t>(cols_);
    // Division rounded up: 10 items in 4 columns make (10 + 3) / 4 = 3 rows, and no items make 0.
    const auto rows = static_cast<double>((count_ + perRow - 1) / perRow);
    return {lastWidth_, topInset + inset + rows * rowPitch() + bottomAllowance};
}

GridRect GridGeometry::frame(std::size_t i) const {
    if (mode == Mode::masonry) {
        if (i >= slots_.size()) return {};
        const Slot& s = slots_[i];
        return {inset + s.column * (cell_.width + masonryGap()), s.y, cell_.width, s.height};
    }
    // Item 6 in 4 columns is in row 1, column 2. With cells of 186 by 208, a gap of 10 and insets
    // of 12, it goes to x = 12 + 2 * 196 = 404, y = 12 + 218 = 230. The index is not checked
    // against the count here.
    const auto perRow = static_cast<std::size_t>(cols_);
    const auto r = static_cast<double>(i / perRow);
    const auto c = static_cast<double>(i % perRow);
    return {inset + c * (cell_.width + gap), topInset + r * rowPitch(), cell_.width, cell_.height};
}

// Bisects to the first tile whose bottom reaches minY, then walks down until a top lies past maxY.
// Both ends are inclusive, so a tile that only touches the range is reported too. Results are
// appended to `out`.
void GridGeometry::columnRange(std::size_t column, double minY, double maxY, std::vector<std::size_t>& out) const {
    const auto& list = colItems_[column];
    auto it = std::partition_point(list.begin(), list.end(), [&](std::uint32_t i) {
        return slots_[i].y + slots_[i].height < minY;
    });
    for (; it != list.end() && slots_[*it].y <= maxY; ++it) out.push_back(*it);
}

std::vector<std::size_t> GridGeometry::indexes(const GridRect& r) const {
    std::vector<std::size_t> out;
    if (count_ < 1) return out;
    if (mode == Mode::masonry) {
        // The mode can be switched to masonry before a pass has placed anything; there are no
        // slots to read then.
        if (slots_.size() != count_) return out;
        for (std::size_t c = 0; c < colItems_.size(); ++c) columnRange(c, r.minY(), r.maxY(), out);
        // The columns were gathered one after another, so their indexes are interleaved.
        std::sort(out.begin(), out.end());
        return out;
    }
    const double pitch = rowPitch();
    const double firstRaw = std::floor((r.minY() - topInset) / pitch);
    const double first = firstRaw < 1 || !std::isfinite(firstRaw) ? 0 : firstRaw;
    const double lastRaw = std::floor((r.maxY() - topInset) / pitch);
    // Never less than the first row, so `to` cannot fall below `from` and the unsigned subtraction
    // for the reserve cannot wrap. With a pitch of 218, a top inset of 12 and 4 columns, y from
    // 500 to 900 covers rows 2 to 4, items 8 up to but not including 20.
    const double last = std::isfinite(lastRaw) ? std::max(lastRaw, first) : first;
    const double perRow = cols_;
    const double total = static_cast<double>(count_);
    const auto from = static_cast<std::size_t>(std::min(perRow * first, total));
    const auto to = static_cast<std::size_t>(std::min(perRow * (last + 1), total));
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

std::optional<std::size_t> GridGeometry::indexAt(GridPoint p) const {
    if (count_ < 1) return std::nullopt;
    if (mode == Mode::masonry) {
        if (slots_.size() != count_) return std::nullopt;
        const double column = std::floor((p.x - inset) / (cell_.width + masonryGap()));
        if (!(column >= 0) || column >= static_cast<double>(colItems_.size())) return std::nullopt;
        std::vector<std::size_t> hit;
        // A band of no height finds the tiles at this y, edges included; the frame test then
        // settles x and the exact edges.
        columnRange(static_cast<std::size_t>(column), p.y, p.y, hit);
        for (std::size_t i : hit)
            if (frame(i).contains(p)) return i;
        return std::nullopt;
    }
    const double c = std::floor((p.x - inset) / (cell_.width + gap));
    const double r = std::floor((p.y - topInset) / rowPitch());
    if (!(c >= 0) || c >= cols_ || !(r >= 0)) return std::nullopt;
    const double i = r * cols_ + c;
    if (i >= static_cast<double>(count_)) return std::nullopt;
    const auto index = static_cast<std::size_t>(i);
    // The division counts the gap after a tile as part of its cell, so a point in a gap gets this
    // far and is turned away here.
    if (!frame(index).contains(p)) return std::nullopt;
    return index;
}

// Takes the first tile whose bottom reaches y, so a y in a gap gives the tile below it, and a y
// past the end gives the last tile. A column that does not exist gives none, which is how a step
// right from the last column ends.
std::optional<std::size_t> GridGeometry::nearestInColumn(std::size_t column, double y) const {
    if (column >= colItems_.size() || colItems_[column].empty()) return std::nullopt;
    const auto& list = colItems_[column];
    auto it = std::partition_point(list.begin(), list.end(), [&](std::uint32_t i) {
        return slots_[i].y + slots_[i].height < y;
    });
    if (it == list.end()) --it;
    return *it;
}

// Needs at least one item, as count_ - 1 would wrap at 0; step() checks that first. With 10 items
// in 4 columns, row 5 and column 3 become row 2 and index 11, which is cut to 9.
std::optional<std::size_t> GridGeometry::nearestInRow(long row, double x) const {
    const auto perRow = static_cast<long>(cols_);
    const long lastRow = static_cast<long>((count_ - 1) / static_cast<std::size_t>(perRow));
    row = std::clamp(row, 0L, lastRow);
    const double c = std::floor((x - inset) / (cell_.width + gap));
    const long column = std::clamp(static_cast<long>(std::isfinite(c) ? c : 0), 0L, perRow - 1);
    return std::min(static_cast<std::size_t>(row * perRow + column), count_ - 1);
}

std::optional<std::size_t> GridGeometry::step(std::size_t from, GridStep step, double page) const {
    if (count_ < 1 || from >= count_) return std::nullopt;
    // A target equal to the start counts as no move.
    auto moved = [&](std::optional<std::size_t> to) -> std::optional<std::size_t> {
        if (!to || *to == from) return std::nullopt;
        return to;
    };
    if (step == GridStep::first) return moved(0);
    if (step == GridStep::last) return moved(count_ - 1);
    const GridRect at = frame(from);

    if (mode == Mode::masonry) {
        if (slots_.size() != count_) return std::nullopt;
        const std::size_t column = slots_[from].column;
        const auto& list = colItems_[column];
        // Finds the position of `from` in its own column by its top edge, without a scan.
        const auto pos = static_cast<std::size_t>(
            std::partition_point(list.begin(), list.end(), [&](std::uint32_t i) { return slots_[i].y < slots_[from].y; }) -
            list.begin());
        switch (step) {
        case GridStep::up: return pos > 0 ? std::optional<std::size_t>(list[pos - 1]) : std::nullopt;
        case GridStep::down: return pos + 1 < list.size() ? std::optional<std::size_t>(list[pos + 1]) : std::nullopt;
        case GridStep::left: return column > 0 ? moved(nearestInColumn(column - 1, at.midY())) : std::nullopt;
        case GridStep::right: return moved(nearestInColumn(column + 1, at.midY()));
        case GridStep::pageUp: return moved(nearestInColumn(column, at.midY() - page));
        case GridStep::pageDown: return moved(nearestInColumn(column, at.midY() + page));
        case GridStep::first:
        case GridStep::last: break;
        }
        return std::nullopt;
    }

    const auto perRow = static_cast<std::size_t>(cols_);
    switch (step) {
    // Left and right follow the item order across row ends: in 4 columns, left from item 4 leads
    // to item 3.
    case GridStep::left: return from > 0 ? std::optional<std::size_t>(from - 1) : std::nullopt;
    case GridStep::right: return from + 1 < count_ ? std::optional<std::size_t>(from + 1) : std::nullopt;
    case GridStep::up: return from >= perRow ? std::optional<std::size_t>(from - perRow) : std::nullopt;
    // With 10 items in 4 columns, 5 leads to 9; 7 would lead to 11, which does not exist, but a
    // row lies below, so it also leads to 9; from 9 there is no way down.
    case GridStep::down:
        if (from + perRow < count_) return from + perRow;
        // Below the last full row's tiles lies a shorter row: its last tile.
        if (from / perRow < (count_ - 1) / perRow) return count_ - 1;
        return std::nullopt;
    case GridStep::pageUp:
    case GridStep::pageDown: {
        const double y = at.midY() + (step == GridStep::pageUp ? -page : page);
        const double row = std::floor((y - topInset) / rowPitch());
        return moved(nearestInRow(std::isfinite(row) ? static_cast<long>(row) : 0, at.midX()));
    }
    case GridStep::first:
    case GridStep::last: break;
    }
    return std::nullopt;
}

std::size_t GridGeometry::bytesHeld() const {
    // Counts capacities rather than sizes, since the vectors keep their room between masonry
    // passes.
    std::size_t bytes = slots_.capacity() * sizeof(Slot) + aspects.capacity() * sizeof(double) +
                        colItems_.capacity() * sizeof(colItems_[0]);
    for (const auto& list : colItems_) bytes += list.capacity() * sizeof(std::uint32_t);
    return bytes;
}

} // namespace quorvane
