/*
 * Runs a picture classifier through the model module. The constructor checks file and input size,
 * then has the module build the net; any failure throws ModelError, so a finished object always
 * has a net. run() brings the picture to the input size, reorders it into colour planes and
 * answers nullopt when the picture is empty or the net fails.
 */
#include "Platform/ModelRuntime/OnnxModel.h"

#include <filesystem>

#include "Platform/ModelRuntime/Resample.h"
#include "Platform/ModelRuntime/Runtime.h"

namespace platform {

OnnxModel::OnnxModel(const std::string& path, int inputW, int inputH, int threads)
    : inputW_(inputW), inputH_(inputH) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ModelError("cannot open model file " + path);
    if (size > maxFileBytes) throw ModelError("model file is too large: " + path);
    if (inputW <= 0 || inputH <= 0 || inputW > 4096 || inputH > 4096) throw ModelError("unusable model input size");
    const auto* runtime = models::runtime();
    if (!runtime) throw ModelError("the model module is missing");
    std::string error;
    net_ = runtime->makeClassifier(path, inputW, inputH, threads, error);
    if (!net_) throw ModelError(error);
}

OnnxModel::~OnnxModel() = default;

std::optional<std::vector<float>> OnnxModel::run(const Image& image) const {
    if (image.empty()) return std::nullopt;
    const auto rgb = scaleFillRGB(image, inputW_, inputH_);
    const std::size_t plane = static_cast<std::size_t>(inputW_) * inputH_;
    std::vector<float> planes(plane * 3);
    // Interleaved to planar: on a 4 x 4 input, the green of pixel 5 moves from rgb[16] to
    // planes[21].
    for (std::size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) planes[c * plane + i] = rgb[i * 3 + c];
    std::vector<float> values;
    if (!net_->run(planes, values)) return std::nullopt;
    return values;
}

} // namespace platform
