// Answering a call from a Result, now or from a detached worker, and a worker that
// cannot be started.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/call_answer.hpp"

namespace {

using nlohmann::json;

// The replies a call got, with the thread each came from.
struct Replies {
    // Guards both vectors. They grow together under one lock, so threads[i] is the thread that
    // delivered replies[i].
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<webshell::Reply> replies;
    std::vector<std::thread::id> threads;

    // The callback holds a bare this, so the Replies object must outlive every responder made
    // here, including one held by a running worker.
    webshell::Responder responder() {
        return webshell::Responder([this](webshell::Reply r) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(r));
            threads.push_back(std::this_thread::get_id());
            // Notifying while the lock is held keeps a waiting test from returning and destroying
            // the condition variable before this call is done with it.
            arrived.notify_all();
        });
    }
    // The predicate is tested before the first sleep, so a reply that came before the wait still
    // counts. With no reply in 5 seconds the result is false, and the test fails instead of
    // hanging.
    bool wait_one() {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [this] { return !replies.empty(); });
    }
};

// Takes the place of the thread starter: it drops the work and throws the error std::thread throws
// when the system has no thread to give.
void no_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The system's text for the error differs between platforms, so the expectation takes it from the
// same error code.
const std::string kNoThread =
    "cannot start a worker thread: " + std::make_error_code(std::errc::resource_unavailable_try_again).message();

TEST(CallAnswer, ValuesBecomeJsonAndErrorsTheirText) {
    struct Case {
        const char* name;
        std::function<void(const webshell::Responder&)> answer;
        webshell::Reply expected;
    };
    const Case cases[] = {
        {"void", [](auto& r) { webshell::answer(r, webshell::Result<void>()); }, {true, nullptr}},
        {"boolean", [](auto& r) { webshell::answer(r, webshell::Result<bool>(false)); }, {true, false}},
        {"text", [](auto& r) { webshell::answer(r, webshell::Result<std::string>("파듬")); }, {true, "파듬"}},
        {"converted",
         [](auto& r) { webshell::answer(r, webshell::Result<int>(3), [](int v) { return json{{"n", v}}; }); },
         {true, json{{"n", 3}}}},
        {"void failure", [](auto& r) { webshell::answer(r, webshell::Result<void>(webshell::fail("gone"))); },
         {false, "gone"}},
        {"value failure", [](auto& r) { webshell::answer(r, webshell::Result<bool>(webshell::fail("no window"))); },
         {false, "no window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Replies replies;
        c.answer(replies.responder());
        // Read without the lock, because a plain answer has to arrive before the call returns.
        ASSERT_EQ(replies.replies.size(), 1u);
        EXPECT_EQ(replies.replies[0].ok, c.expected.ok);
        EXPECT_EQ(replies.replies[0].value, c.expected.value);
    }
}

TEST(CallAnswer, BackgroundWorkAnswersFromAnotherThread) {
    Replies replies;
    webshell::answer_in_background(replies.responder(), [] { return webshell::Result<bool>(true); });
    ASSERT_TRUE(replies.wait_one());
    std::lock_guard lock(replies.mutex);
    ASSERT_EQ(replies.replies.size(), 1u);
    EXPECT_TRUE(replies.replies[0].ok);
    EXPECT_EQ(replies.replies[0].value, json(true));
    EXPECT_NE(replies.threads[0], std::this_thread::get_id());
}

TEST(CallAnswer, BackgroundFailureIsTheAnswer) {
    Replies replies;
    webshell::answer_in_background(replies.responder(), [] { return webshell::Result<void>(webshell::fail("slow store")); });
    ASSERT_TRUE(replies.wait_one());
    std::lock_guard lock(replies.mutex);
    ASSERT_EQ(replies.replies.size(), 1u);
    EXPECT_FALSE(replies.replies[0].ok);
    EXPECT_EQ(replies.replies[0].value, json("slow store"));
}

TEST(CallAnswer, NoWorkerThreadFailsClearlyAndRunsNothing) {
    bool ran = false;
    auto started = webshell::run_detached([&] { ran = true; }, no_thread);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, kNoThread);

    Replies replies;
    webshell::answer_in_background(
        replies.responder(), [&] { ran = true; return webshell::Result<void>(); }, no_thread);
    // No wait here: with no worker to deliver it, the failure has to be there when the call
    // returns.
    ASSERT_EQ(replies.replies.size(), 1u);
    EXPECT_FALSE(replies.replies[0].ok);
    EXPECT_EQ(replies.replies[0].value, json(kNoThread));
    // One flag serves both attempts, so it shows that neither piece of work ran.
    EXPECT_FALSE(ran);
}

}  // namespace
