// When an engine whose browser process ended is started again: at once, then after growing waits, and not after too many ends.
#pragma once

#include <chrono>
#include <optional>

namespace webshell {

// An engine that ends once (an update, a driver fault) comes back at once; one that keeps
// ending is given more time before each start, and after kMaxRestarts ends in a row, each
// within kSettled of the one before, it is given up. An engine that ran for kSettled
// since its last end starts afresh.
class RestartBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxRestarts = 3;
    static constexpr std::chrono::milliseconds kSettled{60'000};
    static constexpr std::chrono::milliseconds kFirstWait{2'000};

    // The engine ended, or failed to start again, at `now`: how long to wait before the
    // next start (zero for at once), or nothing when it is to be given up.
    std::optional<std::chrono::milliseconds> on_failure(Clock::time_point now);
    // Ends in a row so far.
    int failures() const { return failures_; }

private:
    std::optional<Clock::time_point> last_failure_;
    int failures_ = 0;
};

}  // namespace webshell
