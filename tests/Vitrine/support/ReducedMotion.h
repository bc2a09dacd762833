// Sets the reduced-motion preference for one test and puts it back after.
#pragma once

#include "Vitrine/Widgets/Motion.h"

namespace quorvane::testing {

struct ReducedMotion {
    explicit ReducedMotion(bool on) : was(reducedMotion()) { setReducedMotion(on); }
    ~ReducedMotion() { setReducedMotion(was); }
    ReducedMotion(const ReducedMotion&) = delete;
    ReducedMotion& operator=(const ReducedMotion&) = delete;
    bool was;
};

} // namespace quorvane::testing
