/*
 * Finds the model file, wraps the loaded network in a runner function and gives its raw outputs
 * their level names. A missing file or a ModelError while loading ends as a null pointer, a failed
 * run as no scores.
 */
#include "VitrineCore/Privacy/NSFWModel.h"

#include <filesystem>

#include "Platform/ModelRuntime/OnnxModel.h"
#include "Platform/Resources.h"

namespace vitrine {

std::optional<std::string> NSFWModel::locate() {
    std::vector<std::string> candidates;
    if (auto res = platform::resourcesDirectory(); !res.empty()) candidates.push_back(res + "/NSFWLevel.onnx");
    if (auto exe = platform::executableDirectory(); !exe.empty()) candidates.push_back(exe + "/NSFWLevel.onnx");
    for (const auto& c : candidates) {
        // With an error_code the test does not throw for a path that cannot be examined; it counts
        // as missing and the next candidate is tried.
        std::error_code ec;
        if (std::filesystem::exists(c, ec)) return c;
    }
    return std::nullopt;
}

std::unique_ptr<NSFWModel> NSFWModel::load(const std::string& path) {
    try {
        auto net = std::make_shared<platform::OnnxModel>(path, inputSize, inputSize, 1);
        // std::function needs a copyable callable, so the lambda shares ownership of the network,
        // which lives as long as the runner.
        return std::make_unique<NSFWModel>([net](const platform::Image& im) { return net->run(im); });
    } catch (const platform::ModelError&) {
        return nullptr;
    }
}

std::unique_ptr<NSFWModel> NSFWModel::loadInstalled() {
    const auto path = locate();
    return path ? load(*path) : nullptr;
}

std::optional<std::map<std::string, float>> NSFWModel::scores(const platform::Image& image) const {
    const auto out = runner_(image);
    // Outputs are paired with labels by position; values past the fourth are ignored.
    if (!out || out->size() < labels.size()) return std::nullopt;
    std::map<std::string, float> s;
    for (std::size_t i = 0; i < labels.size(); ++i) s.emplace(std::string(labels[i]), (*out)[i]);
    return s;
}

} // namespace vitrine
