// The explicit-content model: grades a picture on four levels.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Image.h"

namespace vitrine {

class NSFWModel {
public:
    // The raw outputs for a picture; nothing when the run fails.
    using Runner = std::function<std::optional<std::vector<float>>(const platform::Image&)>;
    static constexpr std::array<std::string_view, 4> labels = {"neutral", "low", "medium", "high"};
    static constexpr int inputSize = 224;

    explicit NSFWModel(Runner runner) : runner_(std::move(runner)) {}
    NSFWModel(const NSFWModel&) = delete;
    NSFWModel& operator=(const NSFWModel&) = delete;

    // The model file: the resources folder's "NSFWLevel.onnx", then the one
    // beside the executable.
    static std::optional<std::string> locate();
    static std::unique_ptr<NSFWModel> load(const std::string& path);
    // The located model; nothing when it is missing or fails to load. Its
    // owner keeps it (an OnFirstUse, so it loads when first asked for).
    static std::unique_ptr<NSFWModel> loadInstalled();

    // The four level scores by name; nothing when the run fails or gives
    // fewer than four values. Called from several threads at once.
    std::optional<std::map<std::string, float>> scores(const platform::Image& image) const;

private:
    Runner runner_;
};

} // namespace vitrine
