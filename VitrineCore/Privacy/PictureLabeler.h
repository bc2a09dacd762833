// Scene labels of a picture ("baby", "child", ...) with confidences, from a
// label model when one is installed. None is installed by default.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Image.h"

namespace vitrine {

class PictureLabeler {
public:
    using Labels = std::vector<std::pair<std::string, float>>;
    virtual ~PictureLabeler() = default;
    // The labels in the labeler's own order; nothing when labelling fails.
    virtual std::optional<Labels> labels(const platform::Image& image) const = 0;
};

} // namespace vitrine
