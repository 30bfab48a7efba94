// Keeping a window inside its monitor's work area: the arithmetic every backend shares.
#pragma once

#include "webshell/backend.hpp"
#include "webshell/error.hpp"

namespace webshell {

// A rectangle on the screen, in the units of the work area it is fitted to.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// What the window manager's frame (title bar, borders) adds on each side of the client area.
struct FrameInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const FrameInsets&) const = default;
};

// The client area `window` fitted to `work_area`: its size shrunk to what the area leaves
// beside the frame's `insets`, never below `minimum`, never grown; with `keep_inside`,
// also moved so that the frame lies inside the area. A frame larger than the area (a
// minimum that does not fit) keeps its top-left corner, and so its title bar, inside.
Rect fit_to_work_area(Rect window, FrameInsets insets, Rect work_area, Size minimum, bool keep_inside);

// The client area `window` moved so that its frame is centred in `work_area`; a frame
// larger than the area keeps its top-left corner inside.
Rect centre_in_work_area(Rect window, FrameInsets insets, Rect work_area);

// The definition's "preventOverflow": true keeps the window's frame inside the work area,
// false or none leaves its position alone (its size is fitted either way). Any other
// value is refused: this shell keeps no margin to the area's edges.
Result<bool> prevents_overflow(const WindowConfig& config);

}  // namespace webshell
