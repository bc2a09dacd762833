/*
 * Turns one picture into privacy flag bits: the labeler decides the child bit, then the model the
 * explicit-content bits, and a step that cannot run leaves its bits unset without undoing the
 * other.
 */
#include "VitrineCore/Privacy/Classification.h"

namespace vitrine::Privacy {

std::uint8_t classify(const platform::Image& image, bool nsfwCheck, const PictureLabeler* labeler,
                      const NSFWModel* model) {
    std::uint8_t flags = checked;
    if (labeler) {
        if (const auto found = labeler->labels(image)) {
            for (const auto& [identifier, confidence] : *found) {
                if (confidence >= childThreshold && (identifier == "baby" || identifier == "child")) {
                    flags |= child;
                    break;
                }
            }
        }
    }
    if (!nsfwCheck || !model) return flags;
    const auto scores = model->scores(image);
    // A failed run returns without nsfwChecked, so the flags do not claim a check that gave no
    // scores.
    if (!scores) return flags;
    auto score = [&](const char* name) {
        auto it = scores->find(name);
        return it == scores->end() ? 0.0f : it->second;
    };
    const float high = score("high");
    const float medium = score("medium");
    flags |= nsfwChecked;
    if (high >= explicitThreshold) flags |= nsfw;
    // At the default threshold of 0.5, medium 0.3 and high 0.3 add up to 0.6 and set suggestive,
    // while high alone is too low for nsfw.
    if (medium + high >= explicitThreshold) flags |= suggestive;
    return flags;
}

PictureLabeler::Labels labels(const PictureLabeler* labeler, const platform::Image& image, int top) {
    if (!labeler || top <= 0) return {};
    auto found = labeler->labels(image);
    if (!found) return {};
    if (found->size() > static_cast<std::size_t>(top)) found->resize(static_cast<std::size_t>(top));
    return *found;
}

} // namespace vitrine::Privacy
