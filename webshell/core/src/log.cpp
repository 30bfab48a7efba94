// The process's log: a small rotating file of UTC-stamped lines that a user can send along.
#include "webshell/log.hpp"

#include <atomic>
#include <cstdio>
#include <system_error>

namespace webshell::log {
namespace {

// Formats events as single lines and appends them to one shared file that is moved aside when
// full. install() sets the sink; until then write() drops what it gets, while say() still prints
// to stderr. A line goes from write() through format_line() to RotatingFile::append(), which
// rotates first if the line would not fit. sink_mutex guards only the pointer to the file, and
// each file has its own mutex for its stream and size.
std::mutex sink_mutex;
std::shared_ptr<RotatingFile> sink;
std::atomic<bool> debug_on{false};
std::atomic<bool> failure_told{false};

const char* level_name(Level level) {
    switch (level) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warning: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "?";
}

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped; while it is a continuation byte, the cut moves
    // back. With the bytes 61 C3 A9 and a limit of 2, text[2] is A9, so end becomes 1 and only "a"
    // is kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Returns a copy of the pointer, so the file outlives a concurrent install() or uninstall() until
// the caller has finished writing, without sink_mutex being held during the disk access.
std::shared_ptr<RotatingFile> current_sink() {
    std::lock_guard lock(sink_mutex);
    return sink;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return "(a path that cannot be shown)";
    }
}

RotatingFile::RotatingFile(std::filesystem::path current, std::uintmax_t max_bytes)
    : current_(std::move(current)), max_bytes_(max_bytes) {
    // The older file sits beside the current one: "a.log" is moved to "a.log.1".
    older_ = current_;
    older_ += ".1";
}

Result<std::unique_ptr<RotatingFile>> RotatingFile::open(const std::filesystem::path& folder, std::string_view name,
                                                         std::uintmax_t max_bytes) {
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail("the log folder " + path_text(folder) + " cannot be created: " + ec.message());
        std::unique_ptr<RotatingFile> file(new RotatingFile(folder / std::filesystem::path(name), max_bytes));
        const auto size = std::filesystem::file_size(file->current_, ec);
        // The file is opened for appending, so what earlier runs left in it counts towards the
        // limit. A file that does not exist yet makes file_size() fail and counts as 0.
        file->size_ = ec ? 0 : size;
        file->out_.open(file->current_, std::ios::binary | std::ios::app);
        if (!file->out_) return fail("the log file " + path_text(file->current_) + " cannot be written");
        return file;
    } catch (const std::exception& e) {
        return fail("the log cannot be opened: " + std::string(e.what()));
    }
}

bool RotatingFile::rotate() {
    // The stream is closed before the move, because Windows may refuse to rename an open file.
    out_.close();
    std::error_code ec;
    std::filesystem::remove(older_, ec);
    std::filesystem::rename(current_, older_, ec);
    // A file that cannot be moved aside is started over: the limit holds either way.
    out_.open(current_, std::ios::binary | std::ios::trunc);
    size_ = 0;
    return static_cast<bool>(out_);
}

bool RotatingFile::append(std::string_view line) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // One byte is kept for the newline, so even the longest line fits into a fresh file.
        line = cut(line, max_bytes_ > 0 ? static_cast<std::size_t>(max_bytes_ - 1) : 0);
        const std::uintmax_t bytes = line.size() + 1;
        // An empty file is never rotated. With a limit of 100 and 90 bytes used, a 9-byte line
        // makes exactly 100 and stays; a 10-byte line makes 101 and rotates first.
        if (size_ > 0 && size_ + bytes > max_bytes_ && !rotate()) return false;
        if (!out_.is_open()) return false;
        out_.write(line.data(), static_cast<std::streamsize>(line.size()));
        out_.put('\n');
        out_.flush();
        if (!out_) {
            // A stream left in its failed state would refuse every later write; clearing it lets
            // the next line try again.
            out_.clear();
            return false;
        }
        size_ += bytes;
        return true;
    } catch (...) {
        return false;
    }
}

void install(std::shared_ptr<RotatingFile> file, bool debug) {
    std::lock_guard lock(sink_mutex);
    sink = std::move(file);
    debug_on = debug;
    // Each newly installed file may report its first failure once.
    failure_told = false;
}

void uninstall() { install(nullptr, false); }

bool debug_enabled() noexcept { return debug_on.load(std::memory_order_relaxed); }

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view text) {
    using namespace std::chrono;
    // Rounding down to the millisecond, then to the day, leaves the time of day as the difference:
    // 1.5 s after the epoch gives 1970-01-01T00:00:01.500Z.
    const auto ms = floor<milliseconds>(when);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss time(ms - day);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    std::string line = stamp;
    line += level_name(level);
    line += ' ';
    const std::size_t start = line.size();
    line += cut(text, kMaxTextBytes);
    // One event, one line: nothing in the text may start another.
    for (std::size_t i = start; i < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F) line[i] = ' ';
    return line;
}

void write(Level level, std::string_view text) noexcept {
    try {
        if (level == Level::Debug && !debug_enabled()) return;
        auto file = current_sink();
        if (!file) return;
        // exchange() runs only after a failed append and returns the earlier value, so just one of
        // several failing threads prints the message.
        if (!file->append(format_line(std::chrono::system_clock::now(), level, text)) && !failure_told.exchange(true))
            std::fprintf(stderr, "the log file %s cannot be written; the program goes on without it\n",
                         path_text(file->current()).c_str());
    } catch (...) {
    }
}

void say(Level level, std::string_view text) noexcept {
    // The precision is needed because a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    write(level, text);
}

}  // namespace webshell::log
