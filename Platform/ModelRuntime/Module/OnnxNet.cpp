// Picture classifiers in ONNX form on OpenCV's DNN module, on the CPU.
#include "Platform/ModelRuntime/Module/Makers.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace platform::models {

namespace {

class OnnxNet final : public Classifier {
public:
    OnnxNet(cv::dnn::Net net, int width, int height) : net_(std::move(net)), width_(width), height_(height) {}

    bool run(std::span<const float> planes, std::vector<float>& values) const override {
        const std::size_t plane = static_cast<std::size_t>(width_) * height_;
        // The copy into the blob relies on this exact size.
        if (planes.size() != plane * 3) return false;
        // Batch, channel, row, column: height comes before width.
        const int shape[4] = {1, 3, height_, width_};
        try {
            cv::Mat blob(4, shape, CV_32F);
            std::copy(planes.begin(), planes.end(), blob.ptr<float>());
            // Input and forward pass belong together, so the lock spans both. It is held until the
            // result has been copied out of the net's output.
            std::lock_guard hold(lock_);
            net_.setInput(blob);
            cv::Mat out = net_.forward();
            // The copy below reads the output as one flat run of floats, so any other layout or
            // type counts as failure.
            if (out.empty() || out.depth() != CV_32F || !out.isContinuous()) return false;
            const float* p = out.ptr<float>();
            values.assign(p, p + out.total());
            // A false answer can leave values filled, so callers must go by the result alone.
            return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
        } catch (const std::exception&) { // cv::Exception, or too little memory
            return false;
        }
    }

private:
    // Mutable because a forward pass changes the net although run() is const.
    mutable cv::dnn::Net net_;
    int width_, height_;
    mutable std::mutex lock_; // one run at a time
};

} // namespace

// Returns null with `error` set on failure, whether the library throws or yields an empty net.
std::unique_ptr<Classifier> makeClassifier(const std::string& path, int width, int height, int threads,
                                           std::string& error) {
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(path);
        if (net.empty()) {
            error = "cannot load model file " + path;
            return nullptr;
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // This count is global to OpenCV, not kept per net: the last classifier made decides it
        // for all.
        cv::setNumThreads(std::max(1, threads));
        return std::make_unique<OnnxNet>(std::move(net), width, height);
    } catch (const std::exception& e) {
        error = "cannot load model file " + path + ": " + e.what();
        return nullptr;
    }
}

} // namespace platform::models
