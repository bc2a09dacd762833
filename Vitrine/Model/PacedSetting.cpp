/*
 * Spaces out the writes of one text setting. A new value replaces the waiting one and starts a
 * timer only if none is pending; the timer, a direct flush and the destructor share one write
 * path, which also records the time the next wait counts from.
 */
#include "Vitrine/Model/PacedSetting.h"

#include <utility>

namespace quorvane {

PacedSetting::PacedSetting(platform::Settings& defaults, platform::MainQueue& main, const platform::Clock& clock,
                           const settings::Setting<std::string>& setting, platform::Clock::Duration interval)
    : defaults_(defaults), main_(main), clock_(clock), setting_(setting), interval_(interval) {}

PacedSetting::~PacedSetting() { flush(); }

void PacedSetting::set(std::string value) {
    waiting_ = std::move(value);
    if (turn_) return; // the waiting write takes the newest value
    const platform::Clock::MonoTime now = clock_.monotonicNow();
    // With a 10 s interval and a write 4 s ago the wait is 6 s; with no earlier write it is zero,
    // but still goes through the queue.
    const platform::Clock::Duration wait =
        written_ && now - *written_ < interval_ ? *written_ + interval_ - now : platform::Clock::Duration::zero();
    turn_ = main_.postAfter(wait, [this] {
        // This timer has fired, so its id is dropped before flush() could cancel it.
        turn_.reset();
        flush();
    });
}

void PacedSetting::flush() {
    if (turn_) main_.cancel(*std::exchange(turn_, std::nullopt));
    if (!waiting_) return;
    const std::string value = std::move(*std::exchange(waiting_, std::nullopt));
    written_ = clock_.monotonicNow();
    setting_.write(defaults_, value);
}

} // namespace quorvane
