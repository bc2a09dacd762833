// The look model: a CLIP ViT forward pass of our own on BLAS (in the model
// module, loaded with the first tower), the picture tower and the text
// tower, with weights read from a checkpoint in safetensors form under the
// widely published tensor names (vision_model.*, text_model.*,
// visual_projection, text_projection). Sizes come from the tensors' shapes.
#pragma once

#include <cstdint>
#include <memory>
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

namespace models {
class PictureTower;
class TextTower;
} // namespace models

// Not copyable; encode() may be called from any thread, one pass at a time.
class ClipImageEncoder {
public:
    // Throws ModelError when a tensor is missing, of the wrong shape or
    // damaged, or when the model module is missing.
    explicit ClipImageEncoder(const Safetensors& file);
    ~ClipImageEncoder();
    ClipImageEncoder(const ClipImageEncoder&) = delete;
    ClipImageEncoder& operator=(const ClipImageEncoder&) = delete;

    int inputSize() const;
    int dimensions() const;
    // The embedding of a picture (centre-cropped to inputSize()); throws
    // ModelError for an empty picture or a result that is not finite.
    std::vector<float> encode(const Image& image) const;
    // The embedding of prepared planes of 3 x inputSize() x inputSize() values.
    std::vector<float> encodePixels(std::span<const float> planes) const;

private:
    std::unique_ptr<models::PictureTower> tower_;
};

class ClipTextEncoder {
public:
    explicit ClipTextEncoder(const Safetensors& file);
    ~ClipTextEncoder();
    ClipTextEncoder(const ClipTextEncoder&) = delete;
    ClipTextEncoder& operator=(const ClipTextEncoder&) = delete;

    int contextLength() const;
    int vocabulary() const;
    int dimensions() const;
    // The embedding of up to contextLength() token ids, read at the position
    // of the highest id (the end marker). Throws ModelError for an empty or
    // too long input, an id outside the vocabulary, or a non-finite result.
    std::vector<float> encode(std::span<const std::int32_t> ids) const;

private:
    std::unique_ptr<models::TextTower> tower_;
};

// Threads one forward pass splits its products over (1 to 64; initially the
// core count, at most 8). OpenBLAS itself runs single-threaded.
void setModelThreads(int threads);
int modelThreads();

} // namespace platform
