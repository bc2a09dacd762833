// How the background thumbnail passes yield to the user: the waits before
// each item while the user scrolls, while wanted online-only thumbnails are
// still fetched, and off mains power; the size a larger picture sharpens a
// thumbnail to; and the status line's text for each pass.
#pragma once

#include "Platform/Power.h"

#include <optional>
#include <string>
#include <string_view>

namespace vitrine::pacing {

// Seconds after the last scroll during which the user counts as scrolling.
inline constexpr double scrollQuiet = 0.6;
// The wait while the user scrolls or the cloud pool has work.
inline constexpr double busyWait = 0.25;
// The wait off mains power or in low-power mode.
inline constexpr double powerWait = 30;
// The longest single sleep of the upgrade pass while scrolling goes on.
inline constexpr double upgradeStep = 0.3;

// What a pacing round reads; the power state is read afresh each round.
struct Conditions {
    bool scrolling = false;
    bool cloudBusy = false; // the cloud pool's queue is not empty
    platform::Power::State power = platform::Power::State::unknown;
    bool operator==(const Conditions&) const = default;
};

// Each answers the seconds to sleep before asking again; 0 means go on.
// Prefetch: no power rule.
double prefetchWait(const Conditions& c);
// PSD: off mains power it waits whatever else holds, unless told to ignore power.
double psdWait(const Conditions& c, bool ignorePower);
// Images, and the look-alike and content fills through their pacing callback.
double imageWait(const Conditions& c);
// Upgrade: the rest of the quiet time, in steps of at most 0.3 s.
double upgradeWait(double quietRest);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
// The thumbnail size a picture of w x h gives: longer side 512 at most, never
// enlarged, each side rounded (halves away from zero) and at least 1.
PixelSize sharpenTarget(int width, int height);

enum class Pass { warm, prefetch, psd, images };
// The label the status line puts before a pass's progress.
std::string_view label(Pass pass);
// "label done of total" while a pass has work left, else nothing.
std::optional<std::string> progress(Pass pass, int done, int total);

} // namespace vitrine::pacing
