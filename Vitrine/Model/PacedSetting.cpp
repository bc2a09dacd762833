#include "Vitrine/Model/PacedSetting.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"

#include <exception>
#include <utility>

namespace quorvane {

PacedSetting::PacedSetting(platform::Settings& defaults, platform::MainQueue& main, const platform::Clock& clock,
                           std::string key, platform::Clock::Duration interval)
    : defaults_(defaults), main_(main), clock_(clock), key_(std::move(key)), interval_(interval) {}

PacedSetting::~PacedSetting() { flush(); }

void PacedSetting::set(std::string value) {
    waiting_ = std::move(value);
    if (turn_) return; // the waiting write takes the newest value
    const platform::Clock::MonoTime now = clock_.monotonicNow();
    const platform::Clock::Duration wait =
        written_ && now - *written_ < interval_ ? *written_ + interval_ - now : platform::Clock::Duration::zero();
    turn_ = main_.postAfter(wait, [this] {
        turn_.reset();
        flush();
    });
}

void PacedSetting::flush() {
    if (turn_) main_.cancel(*std::exchange(turn_, std::nullopt));
    if (!waiting_) return;
    const std::string value = std::move(*std::exchange(waiting_, std::nullopt));
    written_ = clock_.monotonicNow();
    write(defaults_, key_, value);
}

void PacedSetting::write(platform::Settings& defaults, const std::string& key, const std::string& value) {
    try {
        defaults.setString(key, value);
    } catch (const std::exception& e) {
        platform::log::error("settings: cannot write \"" + key + "\": " + e.what());
    }
}

} // namespace quorvane
