// Per-monitor DPI: the process's awareness, a window's or monitor's DPI, a frame's size at a DPI.
#include "win32_dpi.hpp"

namespace webshell::win32 {
namespace {

template <class Fn>
Fn resolve(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m) m = LoadLibraryW(module);
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

UINT system_dpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

}  // namespace

void declare_dpi_awareness() {
    // Windows 10 1703: per-monitor v2 (the frame and the dialogs follow the monitor too);
    // 1607: per-monitor. A manifest or an earlier call that set it already wins.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set = resolve<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) ||
            GetLastError() == ERROR_ACCESS_DENIED)
            return;
    }
    // Windows 8.1: per-monitor (2 = PROCESS_PER_MONITOR_DPI_AWARE).
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto set = resolve<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        const HRESULT hr = set(2);
        if (SUCCEEDED(hr) || hr == E_ACCESSDENIED) return;
    }
    // Vista: the system's DPI at least.
    SetProcessDPIAware();
}

UINT window_dpi(HWND hwnd) {
    using GetForWindow = UINT(WINAPI*)(HWND);
    static const auto get = resolve<GetForWindow>(L"user32.dll", "GetDpiForWindow");
    if (get && hwnd)
        if (const UINT dpi = get(hwnd)) return dpi;
    return system_dpi();
}

UINT monitor_dpi(HMONITOR monitor) {
    // 0 = MDT_EFFECTIVE_DPI
    using GetForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto get = resolve<GetForMonitor>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (get && monitor && SUCCEEDED(get(monitor, 0, &x, &y)) && x) return x;
    return system_dpi();
}

RECT frame_around(RECT client, DWORD style, DWORD ex_style, UINT dpi) {
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = resolve<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (!adjust || !adjust(&client, style, FALSE, ex_style, dpi)) AdjustWindowRectEx(&client, style, FALSE, ex_style);
    return client;
}

}  // namespace webshell::win32
