// When a web view reloads its page after its content process ended: at most once per short while, never dropped.
#pragma once

#include <chrono>
#include <optional>

namespace webshell {

// A page that kills its content process every time must not make the engine spin, and a
// second end inside the window must not leave the engine's crash page up for good: the
// next reload waits for the end of the window instead.
class ReloadThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{10'000};

    // The content process ended at `now`: how long to wait before reloading (zero for at
    // once), or nothing when a reload is already waiting.
    std::optional<std::chrono::milliseconds> on_ended(Clock::time_point now);
    // The reload ran at `now`.
    void reloaded(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_reload_;
    bool waiting_ = false;
};

}  // namespace webshell
