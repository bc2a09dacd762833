// Hash tables for the snapshot's large lookups (a library holds hundreds of
// thousands of files): open addressing in one array, no node per entry, so
// a load fills them in one pass instead of one allocation per file.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace vitrine::mcp {

// Linear probing over a power-of-two array kept at most half full; entries
// of equal hash are told apart by the caller's `same`.
template <typename Entry> class FlatTable {
public:
    void clear() {
        slots_.clear();
        size_ = 0;
    }
    void reserve(std::size_t n) {
        if (n * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(n * 2, 16)));
    }
    std::size_t size() const { return size_; }
    // Asks the processor for the slot where `hash` starts, ahead of an
    // insert or find: a large table misses the cache on nearly every one.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[spread(hash) & (slots_.size() - 1)]);
    }

    template <typename Same> const Entry* find(std::uint64_t hash, Same&& same) const {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(hash) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.hash == hash && same(s.entry)) return &s.entry;
        }
    }
    // The entry `same` accepts, or a new one made from `make` when none does.
    template <typename Same, typename Make> Entry& insert(std::uint64_t hash, Same&& same, Make&& make) {
        reserve(size_ + 1);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(hash) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used) {
                s = Slot{hash, make(), true};
                ++size_;
                return s.entry;
            }
            if (s.hash == hash && same(s.entry)) return s.entry;
        }
    }
    template <typename Body> void forEach(Body&& body) const {
        for (const Slot& s : slots_)
            if (s.used) body(s.entry);
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        Entry entry{};
        bool used = false;
    };
    // Hashes may be small numbers (test keys, row ids): mixed before masking.
    static std::size_t spread(std::uint64_t h) { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 17); }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        const std::size_t mask = capacity - 1;
        for (Slot& s : old) {
            if (!s.used) continue;
            std::size_t i = spread(s.hash) & mask;
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = std::move(s);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Eight tables chosen by the hash's top bits: a large table fills on eight
// threads at once, each its own part (fill()), in the order of its entries.
template <typename Entry> class ShardedTable {
public:
    static constexpr std::size_t shards = 8;

    void clear() {
        for (auto& t : tables_) t.clear();
    }
    void reserve(std::size_t n) {
        // Hashes spread evenly; a little room for an uneven part.
        for (auto& t : tables_) t.reserve(n / shards + n / (shards * 8) + 16);
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& t : tables_) n += t.size();
        return n;
    }
    void prefetch(std::uint64_t hash) const { tables_[shardOf(hash)].prefetch(hash); }
    template <typename Same> const Entry* find(std::uint64_t hash, Same&& same) const {
        return tables_[shardOf(hash)].find(hash, std::forward<Same>(same));
    }
    template <typename Same, typename Make> Entry& insert(std::uint64_t hash, Same&& same, Make&& make) {
        return tables_[shardOf(hash)].insert(hash, std::forward<Same>(same), std::forward<Make>(make));
    }
    template <typename Body> void forEach(Body&& body) const {
        for (const auto& t : tables_) t.forEach(body);
    }
    // Calls put(table, i) for i in 0 ..< n, each on the thread of the part
    // that hashOf(i) falls in, in order of i within a part.
    template <typename HashOf, typename Put> void fill(std::size_t n, HashOf&& hashOf, Put&& put) {
        constexpr std::size_t ahead = 16;
        const auto part = [&](std::size_t s) {
            FlatTable<Entry>& table = tables_[s];
            for (std::size_t i = 0; i < n; ++i) {
                if (i + ahead < n) {
                    const std::uint64_t next = hashOf(i + ahead);
                    if (shardOf(next) == s) table.prefetch(next);
                }
                if (shardOf(hashOf(i)) == s) put(table, i);
            }
        };
        if (n < 20'000) {
            for (std::size_t s = 0; s < shards; ++s) part(s);
            return;
        }
        std::vector<std::jthread> threads;
        for (std::size_t s = 1; s < shards; ++s) threads.emplace_back(part, s);
        part(0);
    }

private:
    // Bits apart from those that FlatTable's slots take.
    static std::size_t shardOf(std::uint64_t h) { return static_cast<std::size_t>((h * 0xC2B2AE3D27D4EB4Full) >> 61); }
    std::array<FlatTable<Entry>, shards> tables_;
};

// Item key (or any 64-bit key) to a value.
template <typename V> class KeyMap {
public:
    struct Entry {
        std::int64_t key = 0;
        V value{};
        bool operator==(const Entry&) const = default;
    };

    void clear() { table_.clear(); }
    void reserve(std::size_t n) { table_.reserve(n); }
    std::size_t size() const { return table_.size(); }
    bool empty() const { return size() == 0; }
    void prefetch(std::int64_t key) const { table_.prefetch(hash(key)); }

    V& operator[](std::int64_t key) {
        return table_.insert(hash(key), same(key), [&] { return Entry{key, V{}}; }).value;
    }
    const V* find(std::int64_t key) const {
        const Entry* e = table_.find(hash(key), same(key));
        return e ? &e->value : nullptr;
    }
    bool contains(std::int64_t key) const { return find(key) != nullptr; }
    const V& at(std::int64_t key) const {
        if (const V* v = find(key)) return *v;
        throw std::out_of_range("no such key");
    }
    // Calls body(key, value) for every entry, in no particular order.
    template <typename Body> void forEach(Body&& body) const {
        table_.forEach([&](const Entry& e) { body(e.key, e.value); });
    }
    // (*this)[keyOf(i)] = valueOf(i) for i in 0 ..< n, in that order, on
    // several threads.
    template <typename KeyOf, typename ValueOf> void assignEach(std::size_t n, KeyOf&& keyOf, ValueOf&& valueOf) {
        table_.fill(
            n, [&](std::size_t i) { return hash(keyOf(i)); },
            [&](FlatTable<Entry>& part, std::size_t i) {
                const std::int64_t key = keyOf(i);
                part.insert(hash(key), same(key), [&] { return Entry{key, V{}}; }).value = valueOf(i);
            });
    }

private:
    static std::uint64_t hash(std::int64_t key) { return static_cast<std::uint64_t>(key); }
    static auto same(std::int64_t key) {
        return [key](const Entry& e) { return e.key == key; };
    }
    ShardedTable<Entry> table_;
};

// A set of 64-bit keys.
class KeySet {
public:
    void clear() { map_.clear(); }
    void reserve(std::size_t n) { map_.reserve(n); }
    std::size_t size() const { return map_.size(); }
    void insert(std::int64_t key) { map_[key] = true; }
    bool contains(std::int64_t key) const { return map_.contains(key); }

private:
    KeyMap<bool> map_;
};

} // namespace vitrine::mcp
