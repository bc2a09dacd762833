/*
 * Checks which reachability values count as a network, and that a started watch delivers its first
 * report from the event loop.
 */
#include "Vitrine/Platform/NetworkWatch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

TEST(NetworkWatch, OnlyADisconnectedNetworkIsDown) {
    using R = QNetworkInformation::Reachability;
    EXPECT_FALSE(reachable(R::Disconnected));
    for (const R up : {R::Unknown, R::Local, R::Site, R::Online}) EXPECT_TRUE(reachable(up));
}

TEST(NetworkWatch, ReportsTheStateOnceStartedAndNothingOnceStopped) {
    std::vector<bool> heard;
    NetworkWatch watch;
    watch.start([&](bool up) { heard.push_back(up); });
    EXPECT_TRUE(heard.empty()) << "reported at the next turn, not inside start";
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 1u);

    NetworkWatch stopped;
    stopped.start([&](bool up) { heard.push_back(up); });
    stopped.stop();
    QCoreApplication::processEvents();
    // Still the one report of the first watch: stop() came before the event loop ran, so the
    // waiting report must be dropped.
    EXPECT_EQ(heard.size(), 1u);
}

} // namespace
} // namespace quorvane
