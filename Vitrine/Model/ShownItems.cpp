/*
 * Builds the two forms a shown list takes, a list of its own or positions into a shared one, and
 * copies either back into plain items.
 */
#include "Vitrine/Model/ShownItems.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorvane {

ShownItems::ShownItems(List items) : list_(std::make_shared<const List>(std::move(items))) {}

ShownItems::ShownItems(std::shared_ptr<const List> list, std::vector<std::uint32_t> positions)
    : list_(std::move(list)) {
    const std::size_t count = list_ ? list_->size() : 0;
    // operator[] indexes without a check, so positions are tested here; with a null list any
    // position throws.
    if (std::ranges::any_of(positions, [&](std::uint32_t p) { return p >= count; }))
        throw std::out_of_range("a position outside the items");
    positions_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(positions));
}

ShownItems::List ShownItems::copied() const {
    if (const List* all = whole()) return *all;
    if (!list_) return {};
    return vitrine::itemsAt(*list_, *positions_);
}

ShownItems ShownItems::replacing(std::size_t i, vitrine::Item item) const {
    List items = copied();
    items.at(i) = std::move(item);
    return ShownItems(std::move(items));
}

} // namespace quorvane
