// The in-memory table of a picture index: keys and signed-byte vectors in
// slot order (order of first appearance), shared cheaply with searches.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vitrine::records {

// Vectors live in fixed blocks: a search holds the blocks it reads, appends go
// past its count, and a block a search holds is copied before a slot in it is
// overwritten, so no search ever copies the whole table. Not thread-safe: the
// owning index guards it with its lock.
template <std::size_t Dims>
class VectorStore {
public:
    struct Block {
        static constexpr std::size_t capacity = 2048;
        std::array<std::int64_t, capacity> keys;
        std::array<std::int8_t, capacity * Dims> vecs;
        std::array<float, capacity> norms;
    };

    struct Snapshot {
        std::vector<std::shared_ptr<const Block>> blocks;
        std::size_t count = 0;
        const Block& block(std::size_t s) const { return *blocks[s / Block::capacity]; }
        std::int64_t key(std::size_t s) const { return block(s).keys[s % Block::capacity]; }
        const std::int8_t* vec(std::size_t s) const { return block(s).vecs.data() + (s % Block::capacity) * Dims; }
        float norm(std::size_t s) const { return block(s).norms[s % Block::capacity]; }
    };

    void reserve(std::size_t n) {
        blocks_.reserve((n + Block::capacity - 1) / Block::capacity);
        slot_.reserve(n);
    }

    // Replaces the key's values in place, or gives it the next slot.
    void store(std::int64_t key, const std::int8_t* values, float norm) {
        if (auto it = slot_.find(key); it != slot_.end()) {
            auto& block = blocks_[it->second / Block::capacity];
            if (block.use_count() > 1) block = std::make_shared<Block>(*block);
            const std::size_t at = it->second % Block::capacity;
            std::copy_n(values, Dims, block->vecs.data() + at * Dims);
            block->norms[at] = norm;
            return;
        }
        if (count_ % Block::capacity == 0) blocks_.push_back(std::make_shared<Block>());
        Block& block = *blocks_.back();
        const std::size_t at = count_ % Block::capacity;
        block.keys[at] = key;
        std::copy_n(values, Dims, block.vecs.data() + at * Dims);
        block.norms[at] = norm;
        slot_.emplace(key, count_);
        ++count_;
    }

    std::size_t size() const { return count_; }
    std::optional<std::size_t> slot(std::int64_t key) const {
        if (auto it = slot_.find(key); it != slot_.end()) return it->second;
        return std::nullopt;
    }
    Snapshot snapshot() const { return {{blocks_.begin(), blocks_.end()}, count_}; }

private:
    std::vector<std::shared_ptr<Block>> blocks_;
    std::size_t count_ = 0;
    std::unordered_map<std::int64_t, std::size_t> slot_;
};

// Inserts before the first entry that scores strictly lower (equal scores keep
// the earlier slot first) and drops what falls past `limit`.
template <typename Score>
void insertRanked(std::vector<std::pair<std::int64_t, Score>>& list, std::size_t limit, std::int64_t key, Score score) {
    auto at = std::find_if(list.begin(), list.end(), [score](const auto& e) { return e.second < score; });
    list.insert(at, {key, score});
    if (list.size() > limit) list.pop_back();
}

} // namespace vitrine::records
