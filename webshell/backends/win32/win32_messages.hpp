// The Win32 backend's private window messages and window class names.
#pragma once

#include <windows.h>

namespace webshell::win32 {

inline constexpr UINT kTaskMessage = WM_APP + 1;  // posted tasks are waiting
inline constexpr UINT kExitMessage = WM_APP + 2;  // wParam: the exit status
inline constexpr UINT kTrayMessage = WM_APP + 3;  // wParam: the icon's id, lParam: the mouse message
inline constexpr UINT_PTR kTrayRetryTimer = 1;    // the message window's timer
inline constexpr UINT_PTR kFirstTaskTimer = 16;   // post_after's timers count up from here
inline constexpr wchar_t kWindowClass[] = L"WebshellWindow";
// The hidden message window. Once the first window exists its title is the application
// identifier, so that another program (the installer, before it replaces the files) can
// find a running instance and end it cleanly with WM_CLOSE.
inline constexpr wchar_t kMessageClass[] = L"WebshellMessages";

}  // namespace webshell::win32
