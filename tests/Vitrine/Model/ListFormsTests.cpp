/*
 * Checks the parts that ListForms makes from an item list on a worker pool: grouping, filter list,
 * ranks, index and thumbnail keys. Some accessors wait for their part, while keysAt answers at
 * once, with nothing if the keys aren't made. A pool whose only thread is held keeps the parts
 * queued, so the tests can look at them before they are made and after the pool drops them.
 */
#include "Vitrine/Model/ListForms.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

std::shared_ptr<const std::vector<vitrine::Item>> someItems() {
    auto items = std::make_shared<std::vector<vitrine::Item>>();
    // Positions p and p + 20 share a name and differ only in extension: 3 is logo3.png and 23 is
    // logo3.svg. The collapse test relies on these pairs.
    for (int i = 0; i < 40; ++i)
        items->push_back({i, "/home/ana/Logo/logo" + std::to_string(i % 20) + (i < 20 ? ".png" : ".svg"), i, i,
                          vitrine::Kind::image, false});
    return items;
}

// Holds a pool's only thread until the pool is stopped.
void occupy(platform::WorkerPool& pool, std::atomic<bool>& held) {
    // The task ends only on the stop request, so destroying the pool isn't blocked by it.
    pool.post([&held](std::stop_token stop) {
        held = true;
        while (!stop.stop_requested()) std::this_thread::yield();
    });
    // Until the task has started, the thread is still free and could make parts the caller needs
    // unmade.
    ASSERT_TRUE(testing_support::eventually([&] { return held.load(); }));
}

TEST(ListForms, TheFirstPartsAreAnnouncedAndEveryPartIsOfTheList) {
    const auto items = someItems();
    platform::WorkerPool pool("forms-test", 1);
    const ListForms forms(items, pool);
    // Atomic because the callback may run on the pool's thread.
    std::atomic<int> announced{0};
    forms.whenFirstPartsMade([&] { ++announced; });
    EXPECT_EQ(forms.grouping().size(), items->size());
    EXPECT_EQ(forms.filterList().size(), items->size());
    EXPECT_EQ(forms.ranks().size(), items->size());
    EXPECT_EQ(forms.index().items(), *items);
    EXPECT_TRUE(testing_support::eventually([&] { return announced == 1; }));
    // Asked again once made: at once, on the asking thread.
    forms.whenFirstPartsMade([&] { ++announced; });
    EXPECT_EQ(announced, 2);
}

// The kept collapse is only a shortcut: every answer is a fresh collapse's.
TEST(ListForms, ACollapseIsWhatTheGroupingGivesWhicheverCameBefore) {
    platform::WorkerPool pool("forms-test", 2);
    const ListForms forms(someItems(), pool);
    std::vector<std::uint32_t> all(40), reversed(40), some{3, 23, 5, 6, 26};
    // Reversed, each .svg comes before its .png: 23 is at index 16 and 3 at index 36.
    for (std::uint32_t i = 0; i < 40; ++i) all[i] = i, reversed[i] = 39 - i;
    auto preferred = std::make_shared<const std::set<std::uint32_t>>();
    // Captures the pointer by reference, so replacing the set below changes the answers of this
    // same function.
    const std::function<bool(std::uint32_t)> prefer = [&](std::uint32_t p) { return preferred->contains(p); };
    // Goes straight to the grouping, past any collapse that forms keeps.
    const auto fresh = [&](const std::vector<std::uint32_t>& positions) {
        return forms.grouping().collapse(positions, prefer);
    };
    EXPECT_EQ(forms.collapse(all, prefer, preferred), fresh(all));
    EXPECT_EQ(forms.collapse(reversed, prefer, preferred), fresh(reversed)); // reordered
    preferred = std::make_shared<const std::set<std::uint32_t>>(std::set<std::uint32_t>{23}); // a file rated meanwhile
    EXPECT_EQ(forms.collapse(all, prefer, preferred), fresh(all));
    // Positions 0 to 2 fill the first slots, so the pair 3 and 23 lands in slot 3, shown by its
    // preferred member.
    EXPECT_EQ(forms.collapse(all, prefer, preferred).shown[3], 23u);
    preferred = std::make_shared<const std::set<std::uint32_t>>(std::set<std::uint32_t>{3}); // and the other one
    EXPECT_EQ(forms.collapse(reversed, prefer, preferred), fresh(reversed));
    EXPECT_EQ(forms.collapse(all, prefer, preferred).shown[3], 3u);
    EXPECT_EQ(forms.collapse(some, prefer, preferred), fresh(some)); // another set
    EXPECT_EQ(forms.collapse(reversed, prefer, preferred), fresh(reversed));
}

TEST(ListForms, APartThePoolDroppedIsAnErrorNotAWait) {
    auto pool = std::make_unique<platform::WorkerPool>("forms-test", 1);
    std::atomic<bool> held{false};
    occupy(*pool, held);
    const ListForms forms(someItems(), *pool);
    bool announced = false;
    forms.whenFirstPartsMade([&] { announced = true; });
    pool.reset(); // stops, dropping the parts not started
    // The dropped work breaks its promise, so the waiting accessor throws instead of hanging.
    EXPECT_THROW(forms.grouping(), std::future_error);
    EXPECT_THROW(forms.index(), std::future_error);
    EXPECT_FALSE(announced);
}

TEST(ListForms, KeysAtPositionsAreTheItemsOwnAndNeverAWait) {
    const auto items = someItems();
    {
        platform::WorkerPool pool("forms-test", 2);
        const ListForms forms(items, pool);
        // Out of order and with 7 twice: the keys must follow the request one for one.
        const std::vector<std::uint32_t> positions{39, 0, 7, 7, 21};
        ASSERT_TRUE(testing_support::eventually([&] { return !forms.keysAt(positions).empty(); }));
        std::vector<std::int64_t> expected;
        for (std::uint32_t p : positions) expected.push_back((*items)[p].thumbKey());
        EXPECT_EQ(forms.keysAt(positions), expected);
        // The 40 items end at position 39, so 40 is the first one out of range.
        EXPECT_THROW(forms.keysAt(std::vector<std::uint32_t>{3, 40}), std::out_of_range);
    }
    // Not made yet, and then dropped: none, at once.
    auto pool = std::make_unique<platform::WorkerPool>("forms-test", 1);
    std::atomic<bool> held{false};
    occupy(*pool, held);
    const ListForms forms(items, *pool);
    EXPECT_TRUE(forms.keysAt(std::vector<std::uint32_t>{0, 1}).empty());
    pool.reset();
    // Unlike grouping(), which throws once its part is dropped, keysAt still returns an empty
    // list.
    EXPECT_TRUE(forms.keysAt(std::vector<std::uint32_t>{0, 1}).empty());
}

} // namespace
} // namespace quorvane
