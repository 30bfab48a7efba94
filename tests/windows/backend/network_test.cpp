// The network list's reports: the reach each connectivity gives, changes delivered on the
// UI thread only while the watch lives, and a watch that starts and ends under the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "win32_network.hpp"

namespace {

using webshell::TaskQueue;
using webshell::win32::NetworkReach;
using webshell::win32::NetworkWatch;
using webshell::win32::network_listener;
using webshell::win32::network_reach;

TEST(Win32Network, ReachIsTheWidestConnectivityReported) {
    const struct {
        int connectivity;
        NetworkReach reach;
    } cases[] = {
        {NLM_CONNECTIVITY_DISCONNECTED, NetworkReach::None},
        {NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, NetworkReach::None},
        {NLM_CONNECTIVITY_IPV4_SUBNET, NetworkReach::Local},
        {NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_NOTRAFFIC, NetworkReach::Local},
        {NLM_CONNECTIVITY_IPV4_INTERNET, NetworkReach::Internet},
        {NLM_CONNECTIVITY_IPV6_INTERNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK, NetworkReach::Internet},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network_reach(static_cast<NLM_CONNECTIVITY>(c.connectivity)), c.reach) << c.connectivity;
}

TEST(Win32Network, AChangeReportedOnAnyThreadRunsOnTheUiThreadAndNotAfterTheWatchIsGone) {
    int wakes = 0;
    auto tasks = std::make_shared<TaskQueue>([&] { return ++wakes, true; });
    std::vector<std::pair<NetworkReach, DWORD>> heard;
    auto changed = std::make_shared<NetworkWatch::Changed>(
        [&](NetworkReach reach) { heard.emplace_back(reach, GetCurrentThreadId()); });
    auto listener = network_listener(tasks, changed);

    std::thread system([&] { EXPECT_EQ(listener->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET), S_OK); });
    system.join();
    EXPECT_TRUE(heard.empty()) << "the listener only posts";
    EXPECT_EQ(wakes, 1);
    tasks->run_queued();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, NetworkReach::Internet);
    EXPECT_EQ(heard[0].second, GetCurrentThreadId());

    // A report already on its way when the watch ends is dropped, and one after the
    // loop has ended is refused.
    EXPECT_EQ(listener->ConnectivityChanged(NLM_CONNECTIVITY_DISCONNECTED), S_OK);
    changed.reset();
    tasks->run_queued();
    tasks->close();
    EXPECT_EQ(listener->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_SUBNET), S_OK);
    EXPECT_EQ(heard.size(), 1u);
}

TEST(Win32Network, AWatchTakesTheSystemsNetworkListAndLeavesItAgain) {
    auto tasks = std::make_shared<TaskQueue>([] { return true; });
    for (int round = 0; round < 2; ++round) {
        auto watch = NetworkWatch::start(tasks, [](NetworkReach) {});
        ASSERT_TRUE(watch) << watch.error().message;
        watch->reset();
    }
}

}  // namespace
