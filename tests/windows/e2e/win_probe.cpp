// Reads the widget's window state through the Win32 API, from inside the same Wine
// prefix: X properties only mirror what Wine chose to tell the X server.
// One command per line on standard input, one JSON line per answer:
//   state   the main window (class, title, visibility, topmost, client size, DPI
//           awareness, ...) in physical pixels,
//           whether a popup menu is open, and how many docked tray icons Wine shows
//   close   posts WM_CLOSE to the main window, as the system's close command does
//   end     posts WM_CLOSE to the widget's hidden message window, found by its class and
//           the application identifier, as the installer does to end a running widget
//   taskbar-created
//           broadcasts what the shell broadcasts when its notification area starts
//   boxes   the shown message boxes: title, text, the middle of the OK button on the
//           screen, and every button: its identifier (IDOK, IDYES, ...), caption
//           and middle
//   input   who takes mouse input now: the foreground thread's active, focus and
//           capture windows and its menu mode, and the window under the cursor, each
//           with its class and process, and where Wine has the tray icons' windows
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kWindowClass[] = L"WebshellWindow";

std::string json_text(const std::wstring& text) {
    std::string out = "\"";
    char buf[8];
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != L'"' && c != L'\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

const char* flag(bool b) { return b ? "true" : "false"; }

int count_windows(const wchar_t* cls) {
    int n = 0;
    for (HWND h = FindWindowExW(nullptr, nullptr, cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr)) ++n;
    return n;
}

// Wine's windows for icons docked in an X notification area. The X tray host maps them
// before Wine marks them visible, and until then Wine drops the pointer input aimed at
// them: the tests click only icons that Wine shows too.
BOOL CALLBACK add_tray_icon(HWND h, LPARAM out) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (std::wstring_view(cls) == L"__winex11_tray_icon") reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
    return TRUE;
}

BOOL CALLBACK add_tray_icons_in(HWND top, LPARAM out) {
    add_tray_icon(top, out);
    EnumChildWindows(top, add_tray_icon, out);
    return TRUE;
}

// Every such window, shown or not.
std::vector<HWND> tray_icon_windows() {
    std::vector<HWND> icons;
    EnumWindows(add_tray_icons_in, reinterpret_cast<LPARAM>(&icons));
    return icons;
}

int visible_tray_icons() {
    int n = 0;
    for (HWND h : tray_icon_windows()) n += IsWindowVisible(h) ? 1 : 0;
    return n;
}

bool menu_open() {
    // Popup menus are top-level windows of the system class #32768.
    for (HWND h = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); h;
         h = FindWindowExW(nullptr, h, L"#32768", nullptr))
        if (IsWindowVisible(h)) return true;
    return false;
}

std::string state() {
    HWND hwnd = FindWindowW(kWindowClass, nullptr);
    std::string out = "{\"windows\":" + std::to_string(count_windows(kWindowClass));
    out += ",\"menu\":" + std::string(flag(menu_open()));
    out += ",\"tray_icons\":" + std::to_string(visible_tray_icons());
    if (!hwnd) return out + ",\"found\":false}";
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    RECT client{}, outer{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &outer);
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    MINMAXINFO mmi{};
    DWORD_PTR ignored = 0;  // a busy widget must not hang the probe
    SendMessageTimeoutW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi), SMTO_ABORTIFHUNG, 2000, &ignored);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    out += ",\"found\":true,\"title\":" + json_text(title);
    out += ",\"visible\":" + std::string(flag(IsWindowVisible(hwnd)));
    out += ",\"topmost\":" + std::string(flag(ex & WS_EX_TOPMOST));
    out += ",\"appwindow\":" + std::string(flag(ex & WS_EX_APPWINDOW));
    out += ",\"caption\":" + std::string(flag((style & WS_CAPTION) == WS_CAPTION));
    out += ",\"sizable\":" + std::string(flag(style & WS_THICKFRAME));
    out += ",\"foreground\":" + std::string(flag(GetForegroundWindow() == hwnd));
    out += ",\"client\":[" + std::to_string(client.right - client.left) + "," +
           std::to_string(client.bottom - client.top) + "]";
    out += ",\"outer\":[" + std::to_string(outer.left) + "," + std::to_string(outer.top) + "," +
           std::to_string(outer.right) + "," + std::to_string(outer.bottom) + "]";
    out += ",\"work\":[" + std::to_string(mi.rcWork.left) + "," + std::to_string(mi.rcWork.top) + "," +
           std::to_string(mi.rcWork.right) + "," + std::to_string(mi.rcWork.bottom) + "]";
    out += ",\"min_track\":[" + std::to_string(mmi.ptMinTrackSize.x) + "," + std::to_string(mmi.ptMinTrackSize.y) + "]";
    HDC dc = GetDC(nullptr);
    out += ",\"dpi\":" + std::to_string(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
    // 0 unaware, 1 system, 2 per monitor: how the system treats the widget's window.
    out += ",\"awareness\":" +
           std::to_string(static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(hwnd))));
    out += ",\"window_dpi\":" + std::to_string(GetDpiForWindow(hwnd));
    return out + "}";
}

std::string close() {
    HWND hwnd = FindWindowW(kWindowClass, nullptr);
    if (!hwnd) return "{\"posted\":false}";
    return "{\"posted\":" + std::string(flag(PostMessageW(hwnd, WM_CLOSE, 0, 0))) + "}";
}

// The text of a message box: its static controls' texts, one per line.
BOOL CALLBACK collect_static_text(HWND h, LPARAM out) {
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (std::wstring_view(cls) != L"Static") return TRUE;
    wchar_t text[1024] = {};
    if (GetWindowTextW(h, text, 1024) == 0) return TRUE;
    auto& all = *reinterpret_cast<std::wstring*>(out);
    if (!all.empty()) all += L"\n";
    all += text;
    return TRUE;
}

std::string middle_of(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return "[" + std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2) + "]";
}

// A message box's buttons, in the order of its child windows.
BOOL CALLBACK collect_button(HWND h, LPARAM out) {
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (std::wstring_view(cls) != L"Button" || !IsWindowVisible(h)) return TRUE;
    wchar_t caption[256] = {};
    GetWindowTextW(h, caption, 256);
    auto& all = *reinterpret_cast<std::string*>(out);
    if (!all.empty()) all += ",";
    all += "{\"id\":" + std::to_string(GetDlgCtrlID(h)) + ",\"text\":" + json_text(caption) +
           ",\"at\":" + middle_of(h) + "}";
    return TRUE;
}

std::string boxes() {
    std::string out = "[";
    for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h;
         h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
        if (!IsWindowVisible(h)) continue;
        wchar_t title[256] = {};
        GetWindowTextW(h, title, 256);
        std::wstring text;
        EnumChildWindows(h, collect_static_text, reinterpret_cast<LPARAM>(&text));
        HWND ok = GetDlgItem(h, IDOK);
        if (ok && !IsWindowVisible(ok)) ok = nullptr;
        std::string buttons;
        EnumChildWindows(h, collect_button, reinterpret_cast<LPARAM>(&buttons));
        if (out.size() > 1) out += ",";
        out += "{\"title\":" + json_text(title) + ",\"text\":" + json_text(text) +
               ",\"ok\":" + (ok ? middle_of(ok) : std::string("null")) + ",\"buttons\":[" + buttons + "]}";
    }
    return out + "]";
}

std::string window_text(HWND h) {
    if (!h) return "null";
    wchar_t cls[128] = {};
    GetClassNameW(h, cls, 128);
    DWORD process = 0;
    GetWindowThreadProcessId(h, &process);
    char handle[32];
    std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(h));
    return "{\"hwnd\":\"" + std::string(handle) + "\",\"class\":" + json_text(cls) +
           ",\"pid\":" + std::to_string(process) + ",\"visible\":" + flag(IsWindowVisible(h)) + "}";
}

std::string rect_text(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}

// Each tray icon's window: shown or not, where Wine has it, and where Wine has the
// windows it made for the notification area's own X windows (inner first).
std::string tray_icon_places() {
    std::string all;
    for (HWND h : tray_icon_windows()) {
        if (!all.empty()) all += ",";
        all += "{\"visible\":" + std::string(flag(IsWindowVisible(h))) + ",\"rect\":" + rect_text(h) + ",\"parents\":[";
        bool first = true;
        for (HWND p = GetAncestor(h, GA_PARENT); p && p != GetDesktopWindow(); p = GetAncestor(p, GA_PARENT)) {
            all += std::string(first ? "" : ",") + rect_text(p);
            first = false;
        }
        all += "]}";
    }
    return all;
}

std::string input() {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    const bool known = GetGUIThreadInfo(0, &gui);
    POINT cursor{};
    GetCursorPos(&cursor);
    return "{\"known\":" + std::string(flag(known)) + ",\"foreground\":" + window_text(GetForegroundWindow()) +
           ",\"active\":" + window_text(gui.hwndActive) + ",\"focus\":" + window_text(gui.hwndFocus) +
           ",\"capture\":" + window_text(gui.hwndCapture) + ",\"menu_owner\":" + window_text(gui.hwndMenuOwner) +
           ",\"flags\":" + std::to_string(gui.flags) + ",\"cursor\":[" + std::to_string(cursor.x) + "," +
           std::to_string(cursor.y) + "],\"under_cursor\":" + window_text(WindowFromPoint(cursor)) +
           ",\"tray_icons\":[" + tray_icon_places() + "]}";
}

std::string end_widget() {
    HWND h = FindWindowW(L"WebshellMessages", L"com.dravenko.tovarin.widget");
    return "{\"found\":" + std::string(flag(h != nullptr)) +
           ",\"posted\":" + flag(h != nullptr && PostMessageW(h, WM_CLOSE, 0, 0)) + "}";
}

std::string taskbar_created() {
    const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return "{\"posted\":" + std::string(flag(message != 0 && PostMessageW(HWND_BROADCAST, message, 0, 0))) + "}";
}

}  // namespace

int main() {
    // Physical pixels, whatever the widget's own awareness.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string answer = line == "state"             ? state()
                             : line == "close"           ? close()
                             : line == "end"             ? end_widget()
                             : line == "taskbar-created" ? taskbar_created()
                             : line == "boxes"           ? boxes()
                             : line == "input"           ? input()
                                                         : "{\"error\":\"unknown command\"}";
        std::cout << answer << std::endl;
    }
    return 0;
}
