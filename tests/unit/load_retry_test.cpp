// Recovery of a window's failed document: which outcomes count as failures, the
// growing delays, one attempt at a time, the network coming back, success ending it.
#include <gtest/gtest.h>

#include <vector>

#include "webshell/load_retry.hpp"

namespace {

using webshell::LoadFailure;
using webshell::LoadOutcome;
using webshell::LoadRetry;
using Error = LoadOutcome::Error;
using std::chrono::milliseconds;

constexpr const char* kApp = "https://app.example/";

// Takes the error first, unlike the struct's order of url, error, status, so that a test can leave
// out the status and the address it does not care about.
LoadOutcome outcome(Error error, int status = 0, std::string url = kApp) { return {std::move(url), error, status}; }

TEST(LoadFailureOf, OnlyNetworkFailuresAndServerErrorsCount) {
    struct Case {
        Error error;
        int status;
        std::optional<LoadFailure> expected;
    };
    // The 5xx range is checked at both ends: 500 and 599 count, 499 and 600 do not. Error::Other
    // appears twice because the status decides there: with 502 it is a server error, with 0 it is
    // no failure.
    const Case cases[] = {
        {Error::NameNotResolved, 0, LoadFailure::NoConnection},
        {Error::NoNetwork, 0, LoadFailure::NoConnection},
        {Error::CannotConnect, 0, LoadFailure::NotAnswering},
        {Error::TimedOut, 0, LoadFailure::NotAnswering},
        {Error::ConnectionLost, 0, LoadFailure::NotAnswering},
        {Error::Tls, 0, LoadFailure::InsecureConnection},
        {Error::Unexplained, 0, LoadFailure::NotAnswering},
        {Error::None, 500, LoadFailure::ServerError},
        {Error::None, 503, LoadFailure::ServerError},
        {Error::None, 599, LoadFailure::ServerError},
        {Error::Other, 502, LoadFailure::ServerError},
        {Error::None, 200, std::nullopt},
        {Error::None, 0, std::nullopt},
        {Error::None, 404, std::nullopt},
        {Error::None, 499, std::nullopt},
        {Error::None, 600, std::nullopt},
        {Error::Cancelled, 0, std::nullopt},
        {Error::Other, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webshell::failure_of(outcome(c.error, c.status)), c.expected)
            << "error " << int(c.error) << ", status " << c.status;
}

TEST(LoadRetry, AFailureShowsTheErrorPageAndRetriesAtDoublingDelaysUpToAMinute) {
    LoadRetry retry;
    retry.on_load_started(kApp);
    // The first failure only puts up the page and arms a timer. The load has to wait for on_timer,
    // so step.load is empty here.
    auto step = retry.on_load_finished(outcome(Error::CannotConnect));
    ASSERT_TRUE(step.show_error_page);
    EXPECT_EQ(step.show_error_page->failure, LoadFailure::NotAnswering);
    EXPECT_EQ(step.show_error_page->url, kApp);
    EXPECT_FALSE(step.load);

    std::vector<milliseconds> delays;
    // Each pass fires the timer of the step before and then fails the attempt it started, so step
    // carries the newest timer into the next pass. The delays double from 3000 ms to 48000 ms; the
    // sixth would be 96000 ms and is held at 60000 ms, and the last two passes show that it stays
    // there.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(step.arm_timer);
        delays.push_back(*step.arm_timer);
        auto fired = retry.on_timer(step.timer);
        ASSERT_EQ(fired.load, std::optional<std::string>(kApp));
        EXPECT_TRUE(retry.attempt_in_flight());
        step = retry.on_load_finished(outcome(Error::TimedOut));
        EXPECT_TRUE(step.show_error_page) << "every failed attempt puts the page up again";
    }
    const std::vector<milliseconds> expected{milliseconds(3000),  milliseconds(6000),  milliseconds(12000),
                                             milliseconds(24000), milliseconds(48000), milliseconds(60000),
                                             milliseconds(60000), milliseconds(60000)};
    EXPECT_EQ(delays, expected);
}

TEST(LoadRetry, AServerErrorCarriesItsStatus) {
    LoadRetry retry;
    auto step = retry.on_load_finished(outcome(Error::None, 503));
    ASSERT_TRUE(step.show_error_page);
    EXPECT_EQ(step.show_error_page->failure, LoadFailure::ServerError);
    EXPECT_EQ(step.show_error_page->http_status, 503);
}

TEST(LoadRetry, OutcomesThatAreNoFailureStartNoRecovery) {
    for (const auto& o : {outcome(Error::Cancelled), outcome(Error::Other), outcome(Error::None, 404),
                          outcome(Error::None, 200),
                          // Only web addresses are the window's to recover.
                          outcome(Error::CannotConnect, 0, "tovarin://localhost/index.html"),
                          outcome(Error::NameNotResolved, 0, "file:///tmp/x.html")}) {
        // A fresh object for each outcome, so that no recovery left by one case can hide in the
        // next.
        LoadRetry retry;
        retry.on_load_started(o.url);
        auto step = retry.on_load_finished(o);
        EXPECT_FALSE(step.show_error_page) << o.url << " " << int(o.error);
        EXPECT_FALSE(step.arm_timer);
        EXPECT_FALSE(step.load);
        EXPECT_FALSE(retry.recovering());
        // During a recovery on_network_available gives a load, so an empty one here confirms that
        // no address was kept for a retry.
        EXPECT_FALSE(retry.on_network_available().load);
    }
}

TEST(LoadRetry, AtMostOneAttemptIsInFlight) {
    LoadRetry retry;
    auto failed = retry.on_load_finished(outcome(Error::NameNotResolved));
    ASSERT_TRUE(failed.arm_timer);
    // The page's retry button (a plain navigation) starts an attempt before the timer.
    retry.on_load_started(kApp);
    EXPECT_FALSE(retry.on_timer(failed.timer).load) << "the timer armed before the attempt does nothing";
    EXPECT_FALSE(retry.on_network_available().load) << "the network coming back waits for the attempt";
    EXPECT_TRUE(retry.attempt_in_flight());

    // That attempt fails: one new timer, whose turn brings one load.
    auto again = retry.on_load_finished(outcome(Error::NameNotResolved));
    ASSERT_TRUE(again.arm_timer);
    // The new timer has its own number, which lets on_timer tell a late call for the old timer
    // from one for the current timer.
    EXPECT_NE(again.timer, failed.timer);
    auto fired = retry.on_timer(again.timer);
    EXPECT_TRUE(fired.load);
    EXPECT_FALSE(retry.on_timer(again.timer).load) << "a timer fires once";
    EXPECT_FALSE(retry.on_network_available().load) << "the retry is still under way";
}

TEST(LoadRetry, TheNetworkComingBackRetriesAtOnceAndTheDelaysStartOver) {
    LoadRetry retry;
    auto step = retry.on_load_finished(outcome(Error::NoNetwork));
    // The first failure arms 3 s and the three passes arm 6, 12 and 24 s, so the delay has clearly
    // grown before the network returns.
    for (int i = 0; i < 3; ++i) {
        retry.on_timer(step.timer);
        step = retry.on_load_finished(outcome(Error::NoNetwork));
    }
    EXPECT_EQ(*step.arm_timer, milliseconds(24000));
    auto back = retry.on_network_available();
    ASSERT_EQ(back.load, std::optional<std::string>(kApp));
    EXPECT_FALSE(retry.on_timer(step.timer).load) << "the waiting timer is void";
    auto failed = retry.on_load_finished(outcome(Error::CannotConnect));
    // Back at 3 s and not at 48 s, which would have followed 24 s: the failure of the load that
    // the network's return brought counts as a first one.
    EXPECT_EQ(*failed.arm_timer, milliseconds(3000));
}

TEST(LoadRetry, SuccessEndsTheRecovery) {
    LoadRetry retry;
    auto step = retry.on_load_finished(outcome(Error::TimedOut));
    retry.on_timer(step.timer);
    // A second failure moves the delay on to 6 s, so that the 3 s expected at the end can only
    // come from a reset.
    step = retry.on_load_finished(outcome(Error::TimedOut));
    retry.on_load_started(kApp);
    auto loaded = retry.on_load_finished(outcome(Error::None, 200));
    EXPECT_FALSE(loaded.show_error_page);
    EXPECT_FALSE(loaded.arm_timer);
    EXPECT_FALSE(retry.recovering());
    EXPECT_FALSE(retry.on_timer(step.timer).load);
    EXPECT_FALSE(retry.on_network_available().load);
    // A later failure starts from the first delay again.
    EXPECT_EQ(*retry.on_load_finished(outcome(Error::TimedOut)).arm_timer, milliseconds(3000));
}

TEST(LoadRetry, ACancelledAttemptKeepsTheRecoveryGoingAtTheSameDelay) {
    LoadRetry retry;
    auto step = retry.on_load_finished(outcome(Error::CannotConnect));  // next: 6 s
    retry.on_load_started(kApp);                                          // the retry button
    // The first failure armed 3 s and moved the next delay to 6 s. Cancelling is no failure, yet
    // it arms a timer with that 6 s, because the retry button's navigation made the first timer
    // void.
    auto cancelled = retry.on_load_finished(outcome(Error::Cancelled));
    EXPECT_FALSE(cancelled.show_error_page) << "a cancelled load is no failure";
    ASSERT_TRUE(cancelled.arm_timer) << "without a timer nothing would retry any more";
    EXPECT_EQ(*cancelled.arm_timer, milliseconds(6000));
    EXPECT_FALSE(retry.on_timer(step.timer).load);
    EXPECT_EQ(retry.on_timer(cancelled.timer).load, std::optional<std::string>(kApp));
}

TEST(LoadRetry, TheFailedAddressIsTheOneRetried) {
    LoadRetry retry;
    // Differs from the default address and has a query, so the checks would notice a retry of some
    // fixed address or of one that lost its query.
    const std::string other = "http://other.example/page?x=1";
    auto step = retry.on_load_finished(outcome(Error::CannotConnect, 0, other));
    ASSERT_TRUE(step.show_error_page);
    EXPECT_EQ(step.show_error_page->url, other);
    EXPECT_EQ(retry.on_timer(step.timer).load, std::optional<std::string>(other));
}

}  // namespace
