// A setting written at most once a second: when each value reaches the file,
// which one wins, and that nothing waiting is lost.
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/PacedSetting.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class Paced : public ::testing::Test {
protected:
    // As another reader of the file sees it.
    std::optional<std::string> stored() const {
        return platform::Settings(dir / "settings.json", platform::Settings::Mode::readOnly).stringValue("lastLinkShow");
    }

    testing_support::TempDir dir;
    platform::Settings defaults{dir / "settings.json"};
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
};

TEST_F(Paced, TheNewestValueIsWrittenOnceASecondAndWhatWaitsAtTheEnd) {
    {
        PacedSetting paced(defaults, queue, clock, settings::lastLinkShow, 1s);
        paced.set("a");
        EXPECT_EQ(stored(), std::nullopt) << "written before the main queue ran";
        queue.runReady();
        EXPECT_EQ(stored(), "a");

        // Within the second: only the newest is written, when it has passed.
        queue.advance(200ms);
        paced.set("b");
        paced.set("c");
        queue.advance(799ms);
        EXPECT_EQ(stored(), "a");
        queue.advance(1ms);
        EXPECT_EQ(stored(), "c");

        // A second later a value goes at once again.
        queue.advance(5s);
        paced.set("d");
        queue.runReady();
        EXPECT_EQ(stored(), "d");

        paced.set("e");
        paced.flush();
        EXPECT_EQ(stored(), "e");
        EXPECT_EQ(queue.pendingCount(), 0u);
        queue.advance(1s);
        paced.set("f"); // waiting at the end
    }
    EXPECT_EQ(stored(), "f");
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(Paced, AWriteThatFailsIsLoggedNotThrown) {
    platform::log::Capture log;
    platform::Settings readOnly(dir / "settings.json", platform::Settings::Mode::readOnly);
    auto paced = std::make_unique<PacedSetting>(readOnly, queue, clock, settings::lastLinkShow, 1s);
    paced->set("refused");
    EXPECT_NO_THROW(paced.reset()); // the last write, from the destructor
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].text.starts_with("settings: cannot write \"lastLinkShow\": ")) << log.lines()[0].text;
}

} // namespace
} // namespace quorvane
