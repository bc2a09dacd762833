// A CLIP ViT forward pass of our own on BLAS: the picture tower and the text
// tower, with weights read from a checkpoint in safetensors form under the
// widely published tensor names (vision_model.*, text_model.*,
// visual_projection, text_projection). Sizes come from the tensors' shapes.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/Image.h"
#include "Platform/ModelRuntime/Safetensors.h"

namespace platform {

// CLIP's picture normalisation, applied after the centre crop.
struct ClipPixels {
    static constexpr float mean[3] = {0.48145466f, 0.4578275f, 0.40821073f};
    static constexpr float deviation[3] = {0.26862954f, 0.26130258f, 0.27577711f};
    // The picture as the tower's input: centre crop to size x size, then
    // channel planes R, G, B normalised by mean and deviation.
    static std::vector<float> prepare(const Image& image, int size);
};

namespace detail {

struct ClipLayer {
    std::vector<float> ln1w, ln1b, qkvw, qkvb, ow, ob, ln2w, ln2b, fc1w, fc1b, fc2w, fc2b;
    int mlp = 0;
};

// The pre-norm transformer shared by both towers.
struct ClipTransformer {
    int width = 0;
    int heads = 0;
    std::vector<ClipLayer> layers;
    void load(const Safetensors& file, const std::string& prefix);
    void run(std::vector<float>& x, int seq, bool causal) const;
};

} // namespace detail

// Not copyable; encode() may be called from any thread, one pass at a time.
class ClipImageEncoder {
public:
    // Throws ModelError when a tensor is missing, of the wrong shape or damaged.
    explicit ClipImageEncoder(const Safetensors& file);
    ClipImageEncoder(const ClipImageEncoder&) = delete;
    ClipImageEncoder& operator=(const ClipImageEncoder&) = delete;

    int inputSize() const { return patch_ * grid_; }
    int dimensions() const { return embed_; }
    // The embedding of a picture (centre-cropped to inputSize()); throws
    // ModelError for an empty picture or a result that is not finite.
    std::vector<float> encode(const Image& image) const;
    // The embedding of prepared planes of 3 x inputSize() x inputSize() values.
    std::vector<float> encodePixels(std::span<const float> planes) const;

private:
    int patch_ = 0, grid_ = 0, width_ = 0, embed_ = 0;
    std::vector<float> patchw_, cls_, pos_, prew_, preb_, postw_, postb_, proj_;
    detail::ClipTransformer tower_;
    mutable std::mutex lock_;
};

class ClipTextEncoder {
public:
    explicit ClipTextEncoder(const Safetensors& file);
    ClipTextEncoder(const ClipTextEncoder&) = delete;
    ClipTextEncoder& operator=(const ClipTextEncoder&) = delete;

    int contextLength() const { return context_; }
    int vocabulary() const { return vocab_; }
    int dimensions() const { return embed_; }
    // The embedding of up to contextLength() token ids, read at the position
    // of the highest id (the end marker). Throws ModelError for an empty or
    // too long input, an id outside the vocabulary, or a non-finite result.
    std::vector<float> encode(std::span<const std::int32_t> ids) const;

private:
    int vocab_ = 0, context_ = 0, width_ = 0, embed_ = 0;
    std::vector<float> tok_, pos_, finalw_, finalb_, proj_;
    detail::ClipTransformer tower_;
    mutable std::mutex lock_;
};

// Threads one forward pass splits its products over (1 to 64; initially the
// core count, at most 8). OpenBLAS itself runs single-threaded.
void setModelThreads(int threads);
int modelThreads();

} // namespace platform
