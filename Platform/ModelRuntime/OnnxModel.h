// A picture classifier in ONNX form run by OpenCV's DNN module on the CPU
// (in the model module, loaded with the first classifier). Only
// convolutional networks go here: OpenCV computes attention graphs wrongly
// with its layer fusion on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Image.h"
#include "Platform/ModelRuntime/Safetensors.h"

namespace platform {

namespace models {
class Classifier;
}

class OnnxModel {
public:
    // Limits on what a classifier's file may be.
    static constexpr std::size_t maxFileBytes = std::size_t{256} << 20;

    // Loads the network; input is N x 3 x inputH x inputW RGB in [0, 1].
    // Throws ModelError when the file is missing, too large or not loadable,
    // or when the model module is missing.
    // `threads` is OpenCV's thread count for the one caller at a time.
    OnnxModel(const std::string& path, int inputW, int inputH, int threads = 1);
    ~OnnxModel();
    OnnxModel(const OnnxModel&) = delete;
    OnnxModel& operator=(const OnnxModel&) = delete;

    // The first output's values, flat, for the whole picture stretched to the
    // input size; nothing when the picture is empty or the run fails.
    std::optional<std::vector<float>> run(const Image& image) const;

private:
    std::unique_ptr<models::Classifier> net_; // one run at a time
    int inputW_, inputH_;
};

} // namespace platform
