// The process's log: a small rotating file of UTC-stamped lines that a user can send along.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "webshell/error.hpp"

namespace webshell::log {

enum class Level { Debug, Info, Warning, Error };

inline constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;
// Longer texts are cut, so that one report cannot push the whole file out.
inline constexpr std::size_t kMaxTextBytes = 8 * 1024;

// A log file with one older file beside it: when the next line would take the current
// file over the limit, the current one becomes `<name>.1` (the older one goes) and a new
// one starts. Neither file is ever longer than the limit. Thread-safe; never throws.
class RotatingFile {
public:
    // Creates the folder when missing and opens `<folder>/<name>` for appending.
    static Result<std::unique_ptr<RotatingFile>> open(const std::filesystem::path& folder, std::string_view name,
                                                      std::uintmax_t max_bytes = kMaxFileBytes);

    // Appends one line (a newline is added; the text holds none). False when the file
    // cannot take it.
    bool append(std::string_view line) noexcept;

    const std::filesystem::path& current() const { return current_; }
    const std::filesystem::path& older() const { return older_; }

private:
    RotatingFile(std::filesystem::path current, std::uintmax_t max_bytes);
    bool rotate();

    std::mutex mutex_;
    std::filesystem::path current_;
    std::filesystem::path older_;
    std::uintmax_t max_bytes_;
    std::uintmax_t size_ = 0;
    std::ofstream out_;
};

// The process-wide sink, set once at start; until then (and in tests that set none)
// lines go nowhere. `debug` admits Debug lines.
void install(std::shared_ptr<RotatingFile> file, bool debug);
void uninstall();
bool debug_enabled() noexcept;

// Writes one line: UTC time, level, text (control characters made spaces, cut at
// kMaxTextBytes). Any thread; never throws. A file that stops taking lines is reported
// once on standard error.
void write(Level level, std::string_view text) noexcept;
// The same, and the text on standard error too.
void say(Level level, std::string_view text) noexcept;

inline void debug(std::string_view text) noexcept {
    if (debug_enabled()) write(Level::Debug, text);
}

// "2024-05-06T07:08:09.123Z INFO text": the line `write` appends, at `when`.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view text);

// A path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace webshell::log
