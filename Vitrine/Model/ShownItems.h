// The items a grid shows, in display order, read in place: positions into
// one shared list of items, so a filter run hands its result over without
// copying an item. Copies share everything, and nothing in one changes.
#pragma once

#include "VitrineCore/Model.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

class ShownItems {
public:
    using List = std::vector<vitrine::Item>;

    class const_iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = vitrine::Item;
        using difference_type = std::ptrdiff_t;
        using pointer = const vitrine::Item*;
        using reference = const vitrine::Item&;

        const_iterator() = default;
        const_iterator(const ShownItems* owner, std::size_t at)
            : owner_(owner), at_(static_cast<difference_type>(at)) {}

        reference operator*() const { return (*owner_)[static_cast<std::size_t>(at_)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return *this += 1; }
        const_iterator operator++(int) { return std::exchange(*this, *this + 1); }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int) { return std::exchange(*this, *this - 1); }
        const_iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const ShownItems* owner_ = nullptr;
        difference_type at_ = 0;
    };

    ShownItems() = default;
    // Items of its own, in their order.
    explicit ShownItems(List items);
    // The items of `list` at `positions`, in that order; throws
    // std::out_of_range for a position past the list's end.
    ShownItems(std::shared_ptr<const List> list, std::vector<std::uint32_t> positions);

    std::size_t size() const { return positions_ ? positions_->size() : list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    const vitrine::Item& operator[](std::size_t i) const { return (*list_)[positions_ ? (*positions_)[i] : i]; }
    const vitrine::Item& front() const { return (*this)[0]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The list itself when these are all its items in its order (items of
    // their own), else none: a reader that needs a vector takes it uncopied.
    const List* whole() const { return positions_ ? nullptr : list_.get(); }
    // A copy of every item, in order.
    List copied() const;
    // These items with the one at `i` replaced, as items of their own.
    ShownItems replacing(std::size_t i, vitrine::Item item) const;

private:
    std::shared_ptr<const List> list_;
    // None: the whole list in its order.
    std::shared_ptr<const std::vector<std::uint32_t>> positions_;
};

} // namespace quorvane
