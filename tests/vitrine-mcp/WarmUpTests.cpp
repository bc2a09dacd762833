// The model warm-up follows the app's "contentSearch" switch.
#include "McpProcess.h"
#include "vitrine-mcp/Models.h"

#include <gtest/gtest.h>

namespace vitrine::mcp::testing {
namespace {

TEST(WarmUp, StartsUnlessContentSearchIsStoredAsFalse) {
    TempDir home;
    const std::string file = home.path() + "/settings.json";
    platform::Settings app(file);
    platform::Settings defaults(file, platform::Settings::Mode::readOnly);
    WarmUp warmUp({});
    warmUp.connected(defaults); // missing: on
    app.setString("contentSearch", "no");
    warmUp.connected(defaults); // not a boolean: on
    app.setBool("contentSearch", true);
    warmUp.connected(defaults);
    EXPECT_EQ(warmUp.started(), 3u);
    app.setBool("contentSearch", false);
    warmUp.connected(defaults);
    EXPECT_EQ(warmUp.started(), 3u);
}

} // namespace
} // namespace vitrine::mcp::testing
