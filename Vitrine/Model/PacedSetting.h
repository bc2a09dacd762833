// A text setting written at most once an interval, for values that may
// change many times a second (the outcome of every link in a flood): the
// newest value waits for its turn, and whatever waits is written at quit.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/SettingsTable.h"

#include <optional>
#include <string>

namespace platform {
class Settings;
}

namespace quorvane {

class PacedSetting {
public:
    // On the main thread; the three outlive it.
    PacedSetting(platform::Settings& defaults, platform::MainQueue& main, const platform::Clock& clock,
                 const settings::Setting<std::string>& setting, platform::Clock::Duration interval);
    // Writes the value that waits.
    ~PacedSetting();
    PacedSetting(const PacedSetting&) = delete;
    PacedSetting& operator=(const PacedSetting&) = delete;

    // The newest value wins. It is written once the main queue runs, or,
    // within the interval of the last write, when the interval has passed.
    void set(std::string value);
    // Writes the value that waits, now.
    void flush();

private:
    platform::Settings& defaults_;
    platform::MainQueue& main_;
    const platform::Clock& clock_;
    const settings::Setting<std::string>& setting_;
    const platform::Clock::Duration interval_;
    std::optional<std::string> waiting_;
    std::optional<platform::Clock::MonoTime> written_;
    std::optional<platform::MainQueue::TimerId> turn_;
};

} // namespace quorvane
