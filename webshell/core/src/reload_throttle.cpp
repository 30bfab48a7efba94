// When a web view reloads its page after its content process ended: at most once per short while, never dropped.
#include "webshell/reload_throttle.hpp"

namespace webshell {

std::optional<std::chrono::milliseconds> ReloadThrottle::on_ended(Clock::time_point now) {
    if (waiting_) return std::nullopt;
    waiting_ = true;
    if (!last_reload_ || now - *last_reload_ >= kWindow) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(*last_reload_ + kWindow - now);
}

void ReloadThrottle::reloaded(Clock::time_point now) {
    waiting_ = false;
    last_reload_ = now;
}

}  // namespace webshell
