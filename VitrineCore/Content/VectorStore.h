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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

        // Calls f(slot, key, values, norm) for every slot in order.
        template <typename F> void forEach(F&& f) const {
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                const Block& blk = *blocks[b];
                const std::size_t first = b * Block::capacity;
                const std::size_t n = std::min(Block::capacity, count - std::min(count, first));
                for (std::size_t at = 0; at < n; ++at)
                    f(first + at, blk.keys[at], blk.vecs.data() + at * Dims, blk.norms[at]);
            }
        }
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

// The dot product of `n` signed bytes with `n` 16-bit values (each within
// ±127, so no sum overflows); `n` a multiple of 16. This is the whole cost of
// a search, hence the vector code.
inline std::int32_t dotBytes(const std::int8_t* v, const std::int16_t* q, std::size_t n) {
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i sign = _mm_cmpgt_epi8(zero, bytes);
        const __m128i lo = _mm_unpacklo_epi8(bytes, sign);
        const __m128i hi = _mm_unpackhi_epi8(bytes, sign);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i + 8))));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4e));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xb1));
    return _mm_cvtsi128_si32(acc);
#else
    std::int32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += std::int32_t(v[i]) * q[i];
    return s;
#endif
}

// Inserts before the first entry that scores strictly lower (equal scores keep
// the earlier slot first) and drops what falls past `limit`.
template <typename Score>
void insertRanked(std::vector<std::pair<std::int64_t, Score>>& list, std::size_t limit, std::int64_t key, Score score) {
    auto at = std::find_if(list.begin(), list.end(), [score](const auto& e) { return e.second < score; });
    list.insert(at, {key, score});
    if (list.size() > limit) list.pop_back();
}

} // namespace vitrine::records
