// The Win32 loop's tasks: each posted task is either taken and run once, in order, or
// refused and destroyed at once; a burst of tasks costs the thread's queue one message.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_host.hpp"
#include "win32_backend.hpp"
#include "win32_messages.hpp"

namespace {

using webshell::win32::Win32Backend;
using win32_test::TestHost;

std::unique_ptr<Win32Backend> make_backend() {
    auto backend = Win32Backend::create();
    EXPECT_TRUE(backend) << backend.error().message;
    return backend ? std::move(*backend) : nullptr;
}

// A task that notes whether it ran and when it was destroyed.
struct Probe {
    std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);

    std::function<void()> task() const {
        struct Token {
            explicit Token(std::shared_ptr<std::atomic<bool>> d) : destroyed(std::move(d)) {}
            ~Token() { *destroyed = true; }
            std::shared_ptr<std::atomic<bool>> destroyed;
        };
        auto token = std::make_shared<Token>(destroyed);
        return [ran = ran, token] { *ran = true; };
    }
};

TEST(Win32Loop, TasksFromAnotherThreadRunOnceInOrderOnTheLoopThread) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    const DWORD loop_thread = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread poster;
    TestHost host;
    host.ready = [&] {
        poster = std::thread([&] {
            for (int i = 0; i < 500; ++i)
                ASSERT_TRUE(backend->post([&, i] {
                    order.push_back(i);
                    threads.push_back(GetCurrentThreadId());
                }));
            ASSERT_TRUE(backend->post([&] { (void)backend->request_exit(7); }));
        });
    };
    EXPECT_EQ(backend->run(host), 7);
    poster.join();
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    for (DWORD t : threads) EXPECT_EQ(t, loop_thread);
}

// On Windows a thread's queue holds at most 10,000 posted messages: with one message per
// task, a burst of posts would be refused.
TEST(Win32Loop, ABurstOfTasksPutsOneWakeUpInTheQueue) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    int ran = 0;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(backend->post([&] { ++ran; }));

    int wake_ups = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == webshell::win32::kTaskMessage) ++wake_ups;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(wake_ups, 1);
    EXPECT_EQ(ran, 1000);

    // Once the queue is drained, the next task brings the next wake-up.
    ASSERT_TRUE(backend->post([&] { ++ran; }));
    wake_ups = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == webshell::win32::kTaskMessage) ++wake_ups;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(wake_ups, 1);
    EXPECT_EQ(ran, 1001);
}

// A refused task is destroyed before post returns: nothing can run it later, and a
// caller waiting on it learns at once.
TEST(Win32Loop, ARefusedTaskIsDestroyedAtOnceAndNeverRuns) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Win32Backend>()> make;
    };
    const Case cases[] = {
        {"after the loop ended",
         [] {
             auto backend = make_backend();
             if (!backend) return backend;
             TestHost host;
             host.ready = [&] { (void)backend->request_exit(0); };
             EXPECT_EQ(backend->run(host), 0);
             return backend;
         }},
        // The loop's thread ended and took the backend's message window with it: the
        // wake-up cannot be delivered.
        {"when the wake-up cannot be delivered",
         [] {
             std::unique_ptr<Win32Backend> backend;
             std::thread([&] { backend = make_backend(); }).join();
             return backend;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = c.make();
        ASSERT_TRUE(backend);
        Probe probe;
        EXPECT_FALSE(backend->post(probe.task()));
        EXPECT_TRUE(*probe.destroyed) << "the refused task is kept";
        EXPECT_FALSE(*probe.ran);
    }
}

}  // namespace
