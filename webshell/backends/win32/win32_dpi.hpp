// Per-monitor DPI: the process's awareness, a window's or monitor's DPI, a frame's size at a DPI.
#pragma once

#include <windows.h>

namespace webshell::win32 {

inline constexpr UINT kBaseDpi = 96;

// Declares per-monitor (v2) DPI awareness before the first window, so that the system
// does not stretch the windows' bitmaps on a scaled screen; older systems get the best
// they have. The calls are resolved at run time: the program runs where they are missing.
void declare_dpi_awareness();
// The DPI a window is drawn at; the system's when the system cannot say.
UINT window_dpi(HWND hwnd);
// The DPI of a monitor's content; the system's when the system cannot say.
UINT monitor_dpi(HMONITOR monitor);
// The frame's rectangle around a client rectangle, as the system draws it at `dpi`.
RECT frame_around(RECT client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace webshell::win32
