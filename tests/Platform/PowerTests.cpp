/*
 * Checks how the power state is worked out from a folder of supplies and a profile file. The
 * fixture writes both into a temporary folder and builds LinuxPower on those paths, so the
 * machine's real supplies play no part. The power-saver profile outranks the supplies, and an
 * online charger outranks a discharging battery. onPower is false for battery and low power, but
 * true when the state is unknown.
 */
#include "Platform/Power.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

using platform::LinuxPower;
using platform::Power;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

// A power-supply folder laid out as the kernel does: one folder per supply
// with one small attribute file per fact.
class PowerTest : public ::testing::Test {
protected:
    // Values get a line break at the end, as in the kernel's files, so the reader has to cope with
    // it.
    void supply(const std::string& name, const std::map<std::string, std::string>& attributes) {
        std::filesystem::create_directories(dir / ("supplies/" + name));
        for (const auto& [file, value] : attributes) writeBytes(dir / ("supplies/" + name + "/" + file), value + "\n");
    }
    // Builds a new LinuxPower for each call, so files changed within a test are picked up.
    Power::State state() const { return LinuxPower(dir / "supplies", dir / "state.ini").state(); }

    TempDir dir;
};

TEST_F(PowerTest, SourcesDecideBetweenMainsAndBattery) {
    struct Case {
        const char* what;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        Power::State expected;
    };
    const std::vector<Case> cases = {
        {"mains online", {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}}, Power::State::mains},
        {"unplugged and discharging", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, Power::State::battery},
        {"USB-C charger", {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, Power::State::mains},
        {"battery full, no charger seen", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, Power::State::mains},
        {"a mouse battery is not the computer's", {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}}, Power::State::unknown},
        {"desktop without supplies", {}, Power::State::unknown},
    };
    for (const auto& c : cases) {
        // Clearing the folder keeps supplies of the case before from counting in this one. It is
        // created again because the case without supplies needs an empty folder, not a missing
        // one.
        std::filesystem::remove_all(dir / "supplies");
        std::filesystem::create_directories(dir / "supplies");
        for (const auto& [name, attributes] : c.supplies) supply(name, attributes);
        EXPECT_EQ(state(), c.expected) << c.what;
    }
}

TEST_F(PowerTest, UnreadableCountsAsMains) {
    const LinuxPower missing(dir / "no-such-folder", dir / "no-such-state.ini");
    // Neither path exists; this gives unknown rather than an error.
    EXPECT_EQ(missing.state(), Power::State::unknown);
    EXPECT_TRUE(missing.onPower());
}

TEST_F(PowerTest, PowerSaverProfileMeansLowPowerEvenOnMains) {
    // The charger stays online throughout this test, so changes of state come from the profile
    // file alone.
    supply("AC", {{"type", "Mains"}, {"online", "1"}});
    writeBytes(dir / "state.ini", "[State]\nDriver=multiple\nProfile=power-saver\n");
    // The Driver line before the profile shows that the key is searched for, not expected right
    // after the group's heading.
    EXPECT_EQ(state(), Power::State::lowPower);
    EXPECT_FALSE(LinuxPower(dir / "supplies", dir / "state.ini").onPower());

    writeBytes(dir / "state.ini", "[State]\nProfile=balanced\n");
    EXPECT_EQ(state(), Power::State::mains);
    // The key counts only in its own group.
    writeBytes(dir / "state.ini", "[Other]\nProfile=power-saver\n[State]\nDriver=x\n");
    // The power-saver line stands under [Other], and [State] has no profile, so the supplies
    // decide.
    EXPECT_EQ(state(), Power::State::mains);
}

TEST_F(PowerTest, BatteryIsNotOnPower) {
    // No mains supply is listed at all, so the discharging battery alone settles the state.
    supply("BAT1", {{"type", "Battery"}, {"status", "Discharging"}});
    const LinuxPower power(dir / "supplies", dir / "state.ini");
    EXPECT_EQ(power.state(), Power::State::battery);
    EXPECT_FALSE(power.onPower());
}

} // namespace
