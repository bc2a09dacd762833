/*
 * Computes waits, sizes and status text purely from its arguments; it keeps no state, so a pass
 * must ask again after each sleep.
 */
#include "VitrineCore/Thumbnails/ThumbnailPacing.h"

#include <algorithm>
#include <cmath>

namespace vitrine::pacing {

using State = platform::Power::State;

namespace {
// An unknown power state counts as mains, so it never causes the long wait.
bool mains(State s) { return s == State::mains || s == State::unknown; }
} // namespace

double prefetchWait(const Conditions& c) { return c.scrolling || c.cloudBusy ? busyWait : 0; }

double psdWait(const Conditions& c, bool ignorePower) {
    if (!ignorePower && !mains(c.power)) return powerWait;
    return c.scrolling || c.cloudBusy ? busyWait : 0;
}

// Scrolling is tested before power, the reverse of psdWait: off mains while scrolling this answers
// 0.25, not 30.
double imageWait(const Conditions& c) {
    if (c.scrolling || c.cloudBusy) return busyWait;
    return mains(c.power) ? 0 : powerWait;
}

double upgradeWait(double quietRest) { return quietRest > 0 ? std::min(upgradeStep, quietRest) : 0; }

// 4000 x 3000 scales by 0.128 to 512 x 384; 5000 x 3 gives 512 x 1, its short side raised from 0.
PixelSize sharpenTarget(int width, int height) {
    const int longer = std::max(width, height);
    if (longer <= 0) return {1, 1};
    const double s = std::min(512.0 / longer, 1.0);
    const auto side = [s](int v) { return std::max(1, static_cast<int>(std::round(v * s))); };
    return {side(width), side(height)};
}

std::string_view label(Pass pass) {
    switch (pass) {
    case Pass::warm: return "preparing thumbnails ";
    case Pass::prefetch: return "document previews ";
    case Pass::psd: return "Photoshop previews ";
    case Pass::images: return "Drive photo previews ";
    }
    return {};
}

std::optional<std::string> progress(Pass pass, int done, int total) {
    if (total < 1 || done >= total) return std::nullopt;
    return std::string(label(pass)) + std::to_string(done) + " of " + std::to_string(total);
}

} // namespace vitrine::pacing
