/*
 * Hands a local file to the queue that gives back local copies, with a cloud provider that doesn't
 * recognise it, and checks the message sent to the observers. The work has to be waited for with
 * waitIdle() before the messages are read.
 */
#include "Vitrine/Model/GiveBack.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Knows nothing of the file: every copy must stay.
class NoCloud final : public platform::CloudProvider {
public:
    bool isDataless(const std::string&) const override { return false; }
    std::error_code download(const std::string&, std::stop_token) const override { return {}; }
    Status status(const std::string&) const override { return {}; }
    std::error_code evictLocalCopy(const std::string&) const override { return {}; }
};

TEST(GiveBackQueue, ACopyThatMustStayIsToldToTheListItWasGiven) {
    testing_support::TempDir tmp;
    vitrine::Item item;
    item.path = tmp.file("logo.ai", 10);
    item.size = 10;
    const NoCloud cloud;
    std::mutex lock;
    std::vector<std::string> told;
    vitrine::CloudFile::KeptLocalCopyObservers kept;
    // The observer may run on a thread of the queue, so the messages are guarded by a lock.
    const auto subscription = kept.subscribe([&](const std::string& message) {
        std::lock_guard hold(lock);
        told.push_back(message);
    });

    // Declared after the observers and the provider it is given, the queue is destroyed before
    // them.
    GiveBackQueue queue(&kept, cloud);
    queue.giveBack({item});
    queue.waitIdle();
    // Without a list it is told to no one, and nothing else changes.
    GiveBackQueue unheard(nullptr, cloud);
    unheard.giveBack({item});
    unheard.waitIdle();

    std::lock_guard hold(lock);
    EXPECT_EQ(told, std::vector<std::string>{
                        "\u201clogo.ai\u201d was left on this computer: the system doesn't report it as a cloud file."});
}

} // namespace
} // namespace quorvane
