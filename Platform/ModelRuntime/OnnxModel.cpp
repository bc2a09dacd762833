#include "Platform/ModelRuntime/OnnxModel.h"

#include <cmath>
#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "Platform/ModelRuntime/Resample.h"

namespace platform {

struct OnnxModel::Net {
    cv::dnn::Net net;
};

OnnxModel::OnnxModel(const std::string& path, int inputW, int inputH, int threads)
    : inputW_(inputW), inputH_(inputH) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ModelError("cannot open model file " + path);
    if (size > maxFileBytes) throw ModelError("model file is too large: " + path);
    if (inputW <= 0 || inputH <= 0 || inputW > 4096 || inputH > 4096) throw ModelError("unusable model input size");
    net_ = std::make_unique<Net>();
    try {
        net_->net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception& e) {
        throw ModelError("cannot load model file " + path + ": " + e.what());
    }
    if (net_->net.empty()) throw ModelError("cannot load model file " + path);
    net_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    cv::setNumThreads(std::max(1, threads));
}

OnnxModel::~OnnxModel() = default;

std::optional<std::vector<float>> OnnxModel::run(const Image& image) const {
    if (image.empty()) return std::nullopt;
    const auto rgb = scaleFillRGB(image, inputW_, inputH_);
    const int shape[4] = {1, 3, inputH_, inputW_};
    cv::Mat blob(4, shape, CV_32F);
    const std::size_t plane = static_cast<std::size_t>(inputW_) * inputH_;
    auto* dst = blob.ptr<float>();
    for (std::size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) dst[c * plane + i] = rgb[i * 3 + c];
    try {
        std::lock_guard hold(lock_);
        net_->net.setInput(blob);
        cv::Mat out = net_->net.forward();
        if (out.empty() || out.depth() != CV_32F || !out.isContinuous()) return std::nullopt;
        const float* p = out.ptr<float>();
        std::vector<float> values(p, p + out.total());
        for (float v : values)
            if (!std::isfinite(v)) return std::nullopt;
        return values;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace platform
