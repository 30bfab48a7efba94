// When an engine whose browser process ended is started again: at once, then after growing waits, and not after too many ends.
#include "webshell/restart_backoff.hpp"

namespace webshell {

std::optional<std::chrono::milliseconds> RestartBackoff::on_failure(Clock::time_point now) {
    if (last_failure_ && now - *last_failure_ >= kSettled) failures_ = 0;
    last_failure_ = now;
    if (++failures_ > kMaxRestarts) return std::nullopt;
    if (failures_ == 1) return std::chrono::milliseconds(0);
    // 2 s, 8 s, ...
    return kFirstWait * (1 << (2 * (failures_ - 2)));
}

}  // namespace webshell
