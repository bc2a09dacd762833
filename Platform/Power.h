// Where the computer's power comes from: mains, battery, or a power-saving
// mode, read from the kernel's power-supply folder and power-profiles-daemon.
#pragma once

#include <string>

namespace platform {

class Power {
public:
    enum class State {
        unknown,  // nothing readable: counts as mains
        mains,
        battery,
        lowPower, // a power-saving mode is on, whatever the source
    };

    virtual ~Power() = default;
    // Read afresh on every call.
    virtual State state() const = 0;
    // Background work may run: mains power, or a state that can't be read.
    bool onPower() const {
        const State s = state();
        return s == State::mains || s == State::unknown;
    }

    // The power of this computer.
    static const Power& system();
};

// On battery when no mains or USB supply is online and a battery discharges;
// the power-saver profile, where the daemon records one, means low power.
// Supplies with scope "Device" (a mouse's battery) are not the computer's.
class LinuxPower final : public Power {
public:
    static constexpr const char* defaultSupplies = "/sys/class/power_supply";
    static constexpr const char* defaultProfileState = "/var/lib/power-profiles-daemon/state.ini";

    explicit LinuxPower(std::string supplies = defaultSupplies, std::string profileState = defaultProfileState);
    State state() const override;

private:
    bool powerSaver() const;

    std::string supplies_;
    std::string profileState_;
};

} // namespace platform
