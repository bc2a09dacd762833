/*
 * Reads a safetensors file in two stages. The constructor opens it, reads the length and the JSON
 * header, and stores each tensor's type, shape and byte range after checking them against the
 * file's size. floats() later reads one tensor's bytes from the file, which stays open for this,
 * and widens them to float32. It relies on the constructor's checks for its buffer sizes, so a
 * check loosened there can make the reads here go wrong.
 */
#include "Platform/ModelRuntime/Safetensors.h"

#include <bit>
#include <cmath>
#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

namespace platform {

static_assert(std::endian::native == std::endian::little, "tensor data is read in place as little-endian");

namespace {

// Bytes per value; 0 marks a type whose size is not known, and the constructor then skips its size
// check.
std::size_t dtypeSize(Safetensors::DType t) {
    switch (t) {
    case Safetensors::DType::f32: return 4;
    case Safetensors::DType::f16:
    case Safetensors::DType::bf16: return 2;
    case Safetensors::DType::other: return 0;
    }
    return 0;
}

Safetensors::DType parseDType(const std::string& s) {
    if (s == "F32") return Safetensors::DType::f32;
    if (s == "F16") return Safetensors::DType::f16;
    if (s == "BF16") return Safetensors::DType::bf16;
    return Safetensors::DType::other;
}

} // namespace

// Widens a half float by moving its sign, 5-bit exponent and 10-bit mantissa into their float32
// places.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1Fu;
    std::uint32_t mant = h & 0x3FFu;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // Shifts the mantissa until its leading one reaches bit 10, and lowers the exponent to
            // match. For 0x0001 that takes ten shifts, so e is 9 and the exponent field 103, which
            // is 2^-24.
            int e = -1;
            do { ++e; mant <<= 1; } while ((mant & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FFu) << 13);
        }
    } else if (exp == 0x1F) {
        // Infinity and NaN stay what they are; floats() rejects them afterwards.
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        // Changes the exponent bias from 15 to 127: 0x3C00 has exponent 15, which becomes 127,
        // giving 1.0.
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    return std::bit_cast<float>(bits);
}

// An empty shape is a scalar and counts 1. The product cannot overflow for a stored tensor, as the
// constructor has bounded it.
std::size_t Safetensors::Tensor::count() const {
    std::size_t n = 1;
    for (auto d : shape) n *= static_cast<std::size_t>(d);
    return n;
}

Safetensors::Safetensors(const std::string& path) : path_(path) {
    file_ = BoundedFile::open(path, {.maxBytes = static_cast<std::int64_t>(maxFileBytes)});
    if (!file_) {
        // errno still comes from the failed open, so nothing may be called before this test.
        if (errno == EFBIG) throw ModelError("model file is too large: " + path);
        throw ModelError("cannot open model file " + path);
    }
    const auto size = static_cast<std::uint64_t>(file_->size());
    if (size < 8) throw ModelError("model file is truncated: " + path);
    unsigned char lenBytes[8];
    if (!file_->read(0, lenBytes)) throw ModelError("cannot read model file " + path);
    std::uint64_t headerLen = 0;
    // The length is little-endian, so the highest byte goes in first: bytes 10 01 followed by
    // zeros, in hex, give 0x110, or 272.
    for (int i = 7; i >= 0; --i) headerLen = (headerLen << 8) | lenBytes[i];
    // Checked before the header's buffer is allocated, so a damaged length cannot ask for a huge
    // one. The subtraction cannot wrap because size is at least 8 here.
    if (headerLen == 0 || headerLen > maxHeaderBytes || headerLen > size - 8)
        throw ModelError("model file has a damaged header: " + path);
    std::string header(headerLen, '\0');
    if (!file_->read(8, {reinterpret_cast<std::uint8_t*>(header.data()), header.size()}))
        throw ModelError("cannot read model file " + path);
    dataStart_ = 8 + static_cast<std::size_t>(headerLen);
    const std::size_t dataLen = static_cast<std::size_t>(size) - dataStart_;

    // With exceptions off, a syntax error comes back as a discarded value.
    nlohmann::json j = nlohmann::json::parse(header, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw ModelError("model file has a damaged header: " + path);
    // The extra one leaves room for the __metadata__ entry.
    if (j.size() > maxTensors + 1) throw ModelError("model file names too many tensors: " + path);
    for (auto& [name, v] : j.items()) {
        if (name == "__metadata__") {
            if (!v.is_object()) continue;
            for (auto& [k, mv] : v.items())
                if (mv.is_string()) metadata_[k] = mv.get<std::string>();
            continue;
        }
        const std::string& entry = name; // clang 14 cannot capture a structured binding
        auto bad = [&] { return ModelError("model file has a damaged entry for " + entry + ": " + path); };
        if (!v.is_object() || !v.contains("dtype") || !v.contains("shape") || !v.contains("data_offsets")) throw bad();
        const auto& dt = v["dtype"];
        const auto& sh = v["shape"];
        const auto& off = v["data_offsets"];
        if (!dt.is_string() || !sh.is_array() || sh.size() > maxRank || !off.is_array() || off.size() != 2) throw bad();
        Tensor t;
        t.dtype = parseDType(dt.get<std::string>());
        std::size_t count = 1;
        for (const auto& d : sh) {
            if (!d.is_number_unsigned()) throw bad();
            const auto dim = d.get<std::uint64_t>();
            // Dividing tests the product without overflowing it. 65536 x 65536 just reaches the
            // limit and passes; a further dimension of 2 fails.
            if (dim > maxFileBytes || (dim != 0 && count > maxFileBytes / dim)) throw bad();
            count *= static_cast<std::size_t>(dim);
            t.shape.push_back(static_cast<std::int64_t>(dim));
        }
        if (!off[0].is_number_unsigned() || !off[1].is_number_unsigned()) throw bad();
        const auto b = off[0].get<std::uint64_t>();
        const auto e = off[1].get<std::uint64_t>();
        // Offsets count from dataStart_, not from the start of the file. Refusing b > e also keeps
        // the subtraction below from wrapping.
        if (b > e || e > dataLen) throw ModelError("model file is truncated or damaged at " + name + ": " + path);
        t.begin = static_cast<std::size_t>(b);
        t.end = static_cast<std::size_t>(e);
        const std::size_t es = dtypeSize(t.dtype);
        // An F16 tensor of shape 2 x 3 must span exactly 12 bytes. A tensor of another type is
        // still listed, but floats() refuses it.
        if (es != 0 && t.end - t.begin != count * es) throw bad();
        tensors_.emplace(name, std::move(t));
    }
}

const Safetensors::Tensor* Safetensors::find(const std::string& name) const {
    auto it = tensors_.find(name);
    return it == tensors_.end() ? nullptr : &it->second;
}

std::vector<float> Safetensors::floats(const std::string& name) const {
    const Tensor* t = find(name);
    if (!t) throw ModelError("model file lacks tensor " + name + ": " + path_);
    const std::size_t n = t->count();
    std::vector<float> out(n);
    std::vector<std::uint8_t> raw;
    const std::uint8_t* p = nullptr;
    // float32 data needs no conversion and is read straight into the result; the other types go
    // through a raw buffer.
    if (t->dtype == DType::f32) {
        if (n && !file_->read(static_cast<std::int64_t>(dataStart_ + t->begin),
                              {reinterpret_cast<std::uint8_t*>(out.data()), n * 4}))
            throw ModelError("cannot read tensor " + name + ": " + path_);
    } else {
        raw.resize(t->end - t->begin);
        if (!raw.empty() && !file_->read(static_cast<std::int64_t>(dataStart_ + t->begin), raw))
            throw ModelError("cannot read tensor " + name + ": " + path_);
        p = raw.data();
    }
    switch (t->dtype) {
    case DType::f32:
        break;
    case DType::f16:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = halfToFloat(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
        break;
    case DType::bf16:
        // A bf16 value is the upper half of a float32: 0x3F80 becomes 0x3F800000, which is 1.0.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::bit_cast<float>(static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8)) << 16);
        break;
    case DType::other:
        throw ModelError("tensor " + name + " has an unsupported type: " + path_);
    }
    for (float f : out)
        if (!std::isfinite(f)) throw ModelError("tensor " + name + " holds values that are not finite: " + path_);
    return out;
}

} // namespace platform
