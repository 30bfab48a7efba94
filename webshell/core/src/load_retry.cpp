// Recovering from a failed page load: retries with doubling delays until a load succeeds.
#include "webshell/load_retry.hpp"

#include <algorithm>

#include "webshell/url.hpp"

namespace webshell {
namespace {

// Decides after each load result whether a failed address is loaded again and after what wait.
// on_load_finished() keeps the address in url_ and returns a Step with a delay and a timer number;
// on_timer() takes that number back and returns a Step with the load. url_ stays set while a
// recovery runs, and a load that ends without error or failure clears it.
bool is_web_address(std::string_view url) {
    auto parsed = parse_url(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

}  // namespace

// A 5xx status is tested first, so it is a failure whatever the error field says. A 404 with error
// None is no failure and ends a recovery.
std::optional<LoadFailure> failure_of(const LoadOutcome& outcome) {
    if (outcome.http_status >= 500 && outcome.http_status <= 599) return LoadFailure::ServerError;
    switch (outcome.error) {
        case LoadOutcome::Error::NameNotResolved:
        case LoadOutcome::Error::NoNetwork: return LoadFailure::NoConnection;
        case LoadOutcome::Error::CannotConnect:
        case LoadOutcome::Error::TimedOut:
        case LoadOutcome::Error::ConnectionLost:
        case LoadOutcome::Error::Unexplained: return LoadFailure::NotAnswering;
        case LoadOutcome::Error::Tls: return LoadFailure::InsecureConnection;
        case LoadOutcome::Error::None:
        case LoadOutcome::Error::Cancelled:
        case LoadOutcome::Error::Other: return std::nullopt;
    }
    return std::nullopt;
}

// A fresh number for each timer lets on_timer() tell the latest from those it replaced; 0 is kept
// for no timer.
LoadRetry::Step LoadRetry::arm() {
    Step step;
    timer_ = ++last_timer_;
    step.arm_timer = delay_;
    step.timer = timer_;
    return step;
}

LoadRetry::Step LoadRetry::attempt() {
    Step step;
    timer_ = 0;
    in_flight_ = true;
    step.load = *url_;
    return step;
}

LoadRetry::Step LoadRetry::on_load_started(std::string_view) {
    // Whoever started it, this is the attempt: a timer armed before does nothing.
    in_flight_ = true;
    timer_ = 0;
    return {};
}

LoadRetry::Step LoadRetry::on_load_finished(const LoadOutcome& outcome) {
    in_flight_ = false;
    const auto failure = failure_of(outcome);
    if (failure && is_web_address(outcome.url)) {
        url_ = outcome.url;
        Step step = arm();
        step.show_error_page = ErrorPageRequest{*failure, outcome.url, outcome.http_status};
        // The step already holds the old delay, so doubling counts from the next failure on: d,
        // 2d, 4d, up to kLongestRetryDelay.
        delay_ = std::min(delay_ * 2, kLongestRetryDelay);
        return step;
    }
    if (outcome.error == LoadOutcome::Error::None && !failure) {
        url_.reset();
        timer_ = 0;
        delay_ = kFirstRetryDelay;
        return {};
    }
    // Cancelled or another error: no verdict on the address; a recovery goes on.
    if (url_ && timer_ == 0) return arm();
    return {};
}

LoadRetry::Step LoadRetry::on_timer(std::uint64_t timer) {
    if (timer == 0 || timer != timer_) return {};
    timer_ = 0;
    if (!url_ || in_flight_) return {};
    return attempt();
}

LoadRetry::Step LoadRetry::on_network_available() {
    if (!url_) return {};
    delay_ = kFirstRetryDelay;
    // The running load is this attempt; should it fail, the wait is the first delay again.
    if (in_flight_) return {};
    return attempt();
}

}  // namespace webshell
