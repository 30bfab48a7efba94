// Recovering from a failed page load: retries with doubling delays until a load succeeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/load_outcome.hpp"

namespace webshell {

// Retry delays: the first after a failure, doubled after each failed retry up to the
// longest.
inline constexpr std::chrono::milliseconds kFirstRetryDelay{3000};
inline constexpr std::chrono::milliseconds kLongestRetryDelay{60000};

// One window's recovery from a failed top-level load: which address to load again and
// when. A pure state machine; the caller owns the timer and the engine and feeds the
// events in. Any failed http/https document of the window is retried (the window only
// ever shows the address it was given and what its pages navigate to); a later load of
// anything that succeeds ends the recovery.
class LoadRetry {
public:
    // What the caller does after an event.
    struct Step {
        std::optional<ErrorPageRequest> show_error_page;  // replace the failed document
        std::optional<std::chrono::milliseconds> arm_timer;  // then call on_timer(timer)
        std::optional<std::string> load;  // start this load now (one attempt)
        std::uint64_t timer = 0;          // the token to hand back with on_timer
    };

    // The engine started a top-level load (ours, the page's or the user's).
    Step on_load_started(std::string_view url);
    Step on_load_finished(const LoadOutcome& outcome);
    // A timer armed by an earlier step ran out; a stale token does nothing.
    Step on_timer(std::uint64_t timer);
    // The system reports that the network is back: one attempt at once, and the delays
    // start over.
    Step on_network_available();

    bool recovering() const { return url_.has_value(); }
    bool attempt_in_flight() const { return in_flight_; }
    std::chrono::milliseconds next_delay() const { return delay_; }

private:
    Step arm();
    Step attempt();

    std::optional<std::string> url_;  // the failed address, while recovering
    bool in_flight_ = false;
    std::chrono::milliseconds delay_ = kFirstRetryDelay;
    std::uint64_t timer_ = 0;  // the armed timer's token; 0 when none is armed
    std::uint64_t last_timer_ = 0;
};

}  // namespace webshell
