// Hot-plug callbacks from the kernel's USB device events, as the virtual cameras send them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ostrel.h"
#include "usb/testbed.h"

using namespace std::chrono_literals;
using vcam::Testbed;

namespace {

// Increments the atomic int that ctx points to, once per hot-plug callback.
void count(void* ctx) { ++*static_cast<std::atomic<int>*>(ctx); }

// Polls every 10 ms until counter reaches n or the limit passes. It rechecks at the end, so a
// count reached just at the deadline still succeeds.
bool waitFor(const std::atomic<int>& counter, int n, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (counter < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return counter >= n;
}

}  // namespace

// The counts are cumulative: add makes 1, change 2, remove 3. Unregistering at the end keeps later
// events away from this stack-local counter.
TEST(HotPlug, ArrivalDepartureAndChangeAreReported) {
    auto& bed = Testbed::instance();
    std::atomic<int> events{0};
    Ostrel_HotPlug(count, &events);
    auto& camera = bed.plug("g2");
    ASSERT_TRUE(waitFor(events, 1)) << "add";
    bed.uevent(camera, "change");
    ASSERT_TRUE(waitFor(events, 2)) << "change";
    bed.unplug(camera);
    ASSERT_TRUE(waitFor(events, 3)) << "remove";
    Ostrel_HotPlug(nullptr, nullptr);
}

TEST(HotPlug, SecondCallReplacesTheCallback) {
    auto& bed = Testbed::instance();
    std::atomic<int> first{0}, second{0};
    Ostrel_HotPlug(count, &first);
    Ostrel_HotPlug(count, &second);
    auto& camera = bed.plug("g1");
    bed.uevent(camera, "change");
    // Plug plus change gives the second callback 2 events. The 100 ms wait then gives any stray
    // call to the first one time to show.
    ASSERT_TRUE(waitFor(second, 2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first, 0);
}

TEST(HotPlug, NullCallbackSilencesTheEarlierOne) {
    auto& bed = Testbed::instance();
    std::atomic<int> events{0};
    Ostrel_HotPlug(count, &events);
    Ostrel_HotPlug(nullptr, nullptr);
    auto& camera = bed.plug("g1");
    bed.uevent(camera, "change");
    // 700 ms is the window in which a silenced callback would have fired.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(events, 0);
    // A later call with a callback works again.
    Ostrel_HotPlug(count, &events);
    bed.uevent(camera, "change");
    EXPECT_TRUE(waitFor(events, 1));
}
