// Read-only view of a safetensors file: a JSON header naming tensors, then raw
// little-endian data. Everything is checked against the file before use.
#pragma once

#include "Platform/BoundedFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A model file that cannot be used; what() says why, for the log and tests.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Safetensors {
public:
    enum class DType { f32, f16, bf16, other };
    struct Tensor {
        DType dtype = DType::other;
        std::vector<std::int64_t> shape;
        std::size_t begin = 0; // within the data section
        std::size_t end = 0;
        std::size_t count() const;
    };

    // Limits: what a CLIP ViT-B/32 checkpoint needs, with room to spare.
    static constexpr std::size_t maxHeaderBytes = 16u << 20;
    static constexpr std::size_t maxFileBytes = std::size_t{4} << 30;
    static constexpr std::size_t maxTensors = 4096;
    static constexpr std::size_t maxRank = 8;

    // Reads and checks the header; tensor data is read when asked for, so a
    // file holding both towers costs only the tower taken. Throws ModelError
    // when the file is unreadable, damaged or truncated.
    explicit Safetensors(const std::string& path);
    Safetensors(const Safetensors&) = delete;
    Safetensors& operator=(const Safetensors&) = delete;

    bool has(const std::string& name) const { return tensors_.contains(name); }
    const Tensor* find(const std::string& name) const;
    // The tensor as float32 values; throws ModelError when it is absent, of
    // another type than f32/f16/bf16, unreadable, or holds a value that is
    // not finite. Safe from several threads at once.
    std::vector<float> floats(const std::string& name) const;
    const std::map<std::string, std::string>& metadata() const { return metadata_; }
    const std::map<std::string, Tensor>& tensors() const { return tensors_; }

private:
    std::string path_;
    std::optional<BoundedFile> file_;
    std::size_t dataStart_ = 0;
    std::map<std::string, Tensor> tensors_;
    std::map<std::string, std::string> metadata_;
};

float halfToFloat(std::uint16_t h);

} // namespace platform
