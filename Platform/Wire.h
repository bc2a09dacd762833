// A small binary encoding for messages between our own processes: fixed-size
// little-endian integers and length-prefixed byte strings. The reader checks
// every length against what is left and against the caller's limits, so a
// damaged or hostile message is refused, never over-read.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::wire {

class Writer {
public:
    template <typename T> Writer& put(T value) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        const auto at = bytes_.size();
        bytes_.resize(at + sizeof value);
        std::memcpy(bytes_.data() + at, &value, sizeof value); // our processes share one byte order
        return *this;
    }
    Writer& text(std::string_view s) {
        put(static_cast<std::uint32_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Writer& raw(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T> std::optional<T> get() {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        if (bytes_.size() - at_ < sizeof(T)) return fail<T>();
        T value;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::optional<std::string> text(std::size_t limit) {
        const auto n = get<std::uint32_t>();
        if (!n || *n > limit || bytes_.size() - at_ < *n) return fail<std::string>();
        std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), *n);
        at_ += *n;
        return s;
    }
    // The next `n` bytes, viewed in place.
    std::optional<std::span<const std::uint8_t>> raw(std::size_t n) {
        if (bytes_.size() - at_ < n) return fail<std::span<const std::uint8_t>>();
        auto s = bytes_.subspan(at_, n);
        at_ += n;
        return s;
    }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(at_); }
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && at_ == bytes_.size(); }

private:
    template <typename T> std::optional<T> fail() {
        ok_ = false;
        at_ = bytes_.size();
        return std::nullopt;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace platform::wire
