// Keeping a window inside its monitor's work area: the arithmetic every backend shares.
#include "webshell/work_area.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace webshell {
namespace {

// The start of a frame of `length` inside [area_start, area_start + area_length]; the
// start wins where the frame is longer than the area.
double inside(double start, double length, double area_start, double area_length) {
    // In an area from 0 to 1000, a frame of 400 starting at 900 moves to 600. One of 1200 gets
    // -200 here, which the next line raises to 0.
    start = std::min(start, area_start + area_length - length);
    return std::max(start, area_start);
}

}  // namespace

// window is the area without its frame, and insets are the frame's widths around it. The size is
// limited even when keep_inside is false; only the position depends on it.
Rect fit_to_work_area(Rect window, FrameInsets insets, Rect work_area, Size minimum, bool keep_inside) {
    const double room_width = work_area.width - insets.left - insets.right;
    const double room_height = work_area.height - insets.top - insets.bottom;
    // The minimum is applied last, so it wins over the available room and the window may then
    // exceed the work area.
    window.width = std::max(std::min(window.width, room_width), minimum.width);
    window.height = std::max(std::min(window.height, room_height), minimum.height);
    if (keep_inside) {
        const double frame_width = window.width + insets.left + insets.right;
        const double frame_height = window.height + insets.top + insets.bottom;
        // Converts to the frame's left edge for the comparison, then back to the window's own.
        window.x = inside(window.x - insets.left, frame_width, work_area.x, work_area.width) + insets.left;
        window.y = inside(window.y - insets.top, frame_height, work_area.y, work_area.height) + insets.top;
    }
    return window;
}

Rect centre_in_work_area(Rect window, FrameInsets insets, Rect work_area) {
    const double frame_width = window.width + insets.left + insets.right;
    const double frame_height = window.height + insets.top + insets.bottom;
    // With an area 1920 wide from 0, a window of 800 and insets of 8, the frame is 816, its edge
    // 552 and x 560. A frame wider than the area starts at the area's edge.
    window.x = std::max(work_area.x, work_area.x + (work_area.width - frame_width) / 2) + insets.left;
    window.y = std::max(work_area.y, work_area.y + (work_area.height - frame_height) / 2) + insets.top;
    return window;
}

Result<bool> prevents_overflow(const WindowConfig& config) {
    if (!config.prevent_overflow) return false;
    // With exceptions turned off, invalid JSON gives a discarded value, which is neither null nor
    // boolean and so ends in the error below.
    const auto value = nlohmann::json::parse(*config.prevent_overflow, nullptr, false);
    if (value.is_null()) return false;
    if (!value.is_boolean())
        return fail("\"preventOverflow\" must be true, false or null: this shell keeps no margin to the work area's edges");
    return value.get<bool>();
}

}  // namespace webshell
