// The Win32 backend's top-level windows: created from a definition, their messages, their operations.
#include <algorithm>
#include <iostream>

#include "webshell/win32_text.hpp"
#include "webshell/work_area.hpp"
#include "win32_backend.hpp"
#include "win32_dpi.hpp"
#include "win32_icon.hpp"
#include "win32_messages.hpp"

namespace webshell::win32 {
namespace {

// Creates top-level windows from their configuration, handles their messages and carries out
// operations on them. create_window() puts a row into windows_ and passes its address to the new
// HWND; window_proc() reads it back from the window's user data, and on_window_message() passes
// size, focus and closing on to the web view and the host. A window leaves either by
// destroy_window(), which reports nothing, or by a WM_DESTROY from elsewhere, which the host hears
// about. Configured sizes are logical and cover the client area, so they are scaled and widened by
// the frame before they reach Win32.
DWORD window_style(const WindowConfig& c) {
    // A window without decorations has no caption, but the thick frame still lets the user resize
    // it by its edges unless the next line removes it.
    DWORD style = c.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME);
    // A fixed size rules out maximizing as well, whatever c.maximizable says.
    if (!c.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (!c.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!c.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    return style;
}

DWORD window_ex_style(const WindowConfig& c) {
    // A tool window gets no taskbar button, while WS_EX_APPWINDOW asks for one.
    DWORD ex = c.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (c.always_on_top) ex |= WS_EX_TOPMOST;
    return ex;
}

// Adding 0.5 rounds to the nearest whole DPI. With a base of 96, a product that comes out as
// 119.9999 gives 120 and not 119.
UINT dpi_of(double scale) { return static_cast<UINT>(scale * kBaseDpi + 0.5); }

// The outer size, in physical pixels, of a window whose client area is `logical`.
POINT outer_from_inner(const WindowConfig& config, double scale, Size logical) {
    // Rounded to whole pixels: 801 logical at scale 1.25 is 1001.25 and becomes 1001.
    RECT r{0, 0, static_cast<LONG>(logical.width * scale + 0.5), static_cast<LONG>(logical.height * scale + 0.5)};
    r = frame_around(r, window_style(config), window_ex_style(config), dpi_of(scale));
    return POINT{r.right - r.left, r.bottom - r.top};
}

// What the frame adds on each side of a client area of `client` (physical pixels).
FrameInsets insets_of(POINT client, DWORD style, DWORD ex_style, UINT dpi) {
    // With the client area at 0,0 the frame's left and top come out negative, hence the changed
    // signs. A frame of -8,-31 to 808,608 around 800x600 gives insets of 8, 31, 8 and 8.
    const RECT f = frame_around(RECT{0, 0, client.x, client.y}, style, ex_style, dpi);
    return {double(-f.left), double(-f.top), double(f.right - client.x), double(f.bottom - client.y)};
}

Rect work_area_of(HMONITOR monitor) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // An unreadable monitor gives an empty rectangle at 0,0.
    if (!GetMonitorInfoW(monitor, &mi)) return {};
    // The work area leaves out the taskbar. Its coordinates are those of the whole desktop, so
    // left and top can be negative on a monitor left of or above the primary one.
    const RECT& r = mi.rcWork;
    return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// The least client area, physical.
Size minimum_of(const WindowConfig& c, double scale) {
    // A minimum that is not set counts as 0, which is no limit.
    return {c.min_width.value_or(0) * scale, c.min_height.value_or(0) * scale};
}

}  // namespace

Result<void> Win32Backend::register_window_class(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Backend::window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour's index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    // A class already registered by an earlier call in this process serves just as well.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(last_error("cannot register the window class"));
    return {};
}

Result<WindowHandle> Win32Backend::create_window(const WindowConfig& config, const Image& icon,
                                                 const WebviewSetup& setup) {
    auto row = std::make_unique<NativeWindow>();
    // Stays valid after the row moves into windows_ below: the unique_ptr changes hands, but the
    // object it owns stays where it is.
    NativeWindow& w = *row;
    w.backend = this;
    w.handle = WindowHandle{next_window_++};
    w.config = config;
    // Checked before anything is created, so a bad configuration needs no cleanup.
    auto keep_inside = prevents_overflow(config);
    if (!keep_inside) return std::unexpected(keep_inside.error());
    w.keep_inside = *keep_inside;

    // Made at the DPI of the monitor it opens on, and as large as that monitor's work
    // area leaves room for: a 780-pixel client area and its frame are taller than a
    // 1366x768 screen's work area.
    const bool placed = config.x && config.y;
    // Which monitor applies is not known yet, and its scale is needed to place the window on it.
    // The position is therefore scaled by the system's DPI to pick a monitor, then scaled again
    // from the logical value with that monitor's own. An x of 1000 may be looked up at 1000 and
    // used as 1500.
    const double system_scale = double(monitor_dpi(nullptr)) / kBaseDpi;
    const POINT asked = placed ? POINT{LONG(*config.x * system_scale), LONG(*config.y * system_scale)} : POINT{0, 0};
    // A position outside all monitors, perhaps from one since unplugged, falls to the nearest.
    const HMONITOR monitor = MonitorFromPoint(asked, placed ? MONITOR_DEFAULTTONEAREST : MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = monitor_dpi(monitor);
    w.scale = double(dpi) / kBaseDpi;
    const POINT client{LONG(config.width * w.scale + 0.5), LONG(config.height * w.scale + 0.5)};
    const FrameInsets insets = insets_of(client, window_style(config), window_ex_style(config), dpi);
    const Rect work = work_area_of(monitor);
    // This rectangle is the client area in physical pixels; the frame is added only when x, y and
    // `outer` are computed.
    Rect r{placed ? *config.x * w.scale : work.x, placed ? *config.y * w.scale : work.y, double(client.x),
           double(client.y)};
    r = fit_to_work_area(r, insets, work, minimum_of(config, w.scale), w.keep_inside);
    // Centring comes after fitting because it needs the final size.
    if (config.center) r = centre_in_work_area(r, insets, work);
    // With neither a position nor centring, the system picks the place, and the size is checked
    // against that monitor once the window exists.
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (config.center || placed) {
        x = int(r.x - insets.left);
        y = int(r.y - insets.top);
    }
    // An 800x600 client area with insets of 8, 31, 8 and 8 makes a window of 816x639.
    const POINT outer{LONG(r.width + insets.left + insets.right + 0.5), LONG(r.height + insets.top + insets.bottom + 0.5)};
    // The row is in the table before the window exists: messages arrive during creation.
    const WindowHandle handle = w.handle;
    windows_.emplace(handle, std::move(row));
    // The last argument hands over the row's address, which window_proc picks up from WM_NCCREATE.
    HWND hwnd = CreateWindowExW(window_ex_style(config), kWindowClass, widen(config.title).c_str(),
                                window_style(config), x, y, outer.x, outer.y, nullptr, nullptr,
                                GetModuleHandleW(nullptr), &w);
    if (!hwnd) {
        // The text is made first, since erasing the row may run calls that change the thread's
        // last error.
        std::string error = last_error("cannot create window " + config.label);
        windows_.erase(handle);  // a failed creation may have removed it already
        return fail(error);
    }
    // Another monitor than foreseen, or a system placement: fitted where it is.
    if (window_dpi(hwnd) != dpi || !(config.center || placed)) fit_to_monitor(w);
    w.icon = make_icon(icon);
    // A missing icon is no failure; the window is used without one.
    if (w.icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w.icon.get()));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w.icon.get()));
    }
    if (auto r = webview_->attach(handle, hwnd, config, setup); !r) {
        // From here on the window exists, so a failure has to take down the HWND as well as the
        // row.
        destroy_window(handle);
        return std::unexpected(r.error());
    }
    if (!setup.app_identifier.empty()) SetWindowTextW(message_window_, widen(setup.app_identifier).c_str());
    if (config.visible) {
        // Showing sends WM_SHOWWINDOW, whose case makes the web view visible. A window configured
        // as hidden skips all this and is shown later through show_native.
        ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        if (config.focus) SetForegroundWindow(hwnd);
    }
    return handle;
}

void Win32Backend::destroy_window(WindowHandle window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    // The row leaves the table first, so a call made during the teardown finds no such window, but
    // it lives to the end of this function because its HWND is still needed.
    std::unique_ptr<NativeWindow> row = std::move(it->second);
    windows_.erase(it);
    webview_->detach(window);
    // Asked for: the destruction is not reported back.
    SetWindowLongPtrW(row->hwnd, GWLP_USERDATA, 0);
    // With the user data cleared, window_proc passes the WM_DESTROY sent here to the default
    // handler, and on_window_message does not see it.
    DestroyWindow(row->hwnd);
}  // the window's icon goes after the window

void Win32Backend::fit_to_monitor(NativeWindow& w) {
    // The system sets the size of a maximized or minimized window; moving it here would disturb
    // that state.
    if (IsZoomed(w.hwnd) || IsIconic(w.hwnd)) return;
    RECT client{};
    POINT origin{0, 0};
    // GetClientRect gives a rectangle that starts at 0,0, so the place on the screen has to be
    // asked for separately.
    if (!GetClientRect(w.hwnd, &client) || !ClientToScreen(w.hwnd, &origin)) return;
    // The styles are read from the window itself, so the insets match the frame it has now.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE));
    const FrameInsets insets = insets_of(POINT{client.right, client.bottom}, style, ex_style, window_dpi(w.hwnd));
    const Rect now{double(origin.x), double(origin.y), double(client.right), double(client.bottom)};
    const Rect fitted = fit_to_work_area(now, insets, work_area_of(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST)),
                                         minimum_of(w.config, w.scale), w.keep_inside);
    // A window that already fits is not touched, which spares it needless move and size messages.
    if (fitted == now) return;
    SetWindowPos(w.hwnd, nullptr, int(fitted.x - insets.left), int(fitted.y - insets.top),
                 int(fitted.width + insets.left + insets.right + 0.5), int(fitted.height + insets.top + insets.bottom + 0.5),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Result<void> Win32Backend::load_url(WindowHandle window, const std::string& url) {
    return with_window(window, [&](NativeWindow& w) { return webview_->load(w.handle, url); });
}

Result<void> Win32Backend::show_error_page(WindowHandle window, const std::string& html, const std::string&) {
    // The engine's page for a string has no address of its own (about:blank).
    return with_window(window, [&](NativeWindow& w) { return webview_->show_page(w.handle, html); });
}

// Each destroy_window takes its row out of the table, which ends the loop. The first entry is
// looked up afresh each time because erasing it invalidates its iterator.
void Win32Backend::destroy_all_windows() {
    while (!windows_.empty()) destroy_window(windows_.begin()->first);
}

Result<Win32Backend::NativeWindow*> Win32Backend::find(WindowHandle window) {
    auto it = windows_.find(window);
    // A row without an HWND belongs to a window still being created and is treated as absent.
    if (it == windows_.end() || !it->second->hwnd) return fail("the window no longer exists");
    return it->second.get();
}

LRESULT CALLBACK Win32Backend::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Only the row is linked here. The message then goes on to DefWindowProcW, whose answer lets
    // the creation continue; returning 0 would abort it.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* created = static_cast<NativeWindow*>(cs->lpCreateParams);
        created->hwnd = hwnd;  // messages arrive before CreateWindowExW returns
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* w = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // No row is linked for messages that come before WM_NCCREATE, such as the first
    // WM_GETMINMAXINFO, nor after either way of destroying the window has cleared the pointer.
    if (!w || !w->backend) return DefWindowProcW(hwnd, msg, wp, lp);
    return w->backend->on_window_message(*w, msg, wp, lp);
}

// A case that returns 0 has finished with the message; one that breaks passes it on to
// DefWindowProcW as well.
LRESULT Win32Backend::on_window_message(NativeWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = w.hwnd;
    switch (msg) {
        case WM_GETMINMAXINFO: {
            const WindowConfig& c = w.config;
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            if (c.min_width || c.min_height) {
                // Track sizes include the frame, while the configured ones are client sizes. Each
                // axis is written only if configured: with just a min_width of 400 at scale 1.5, x
                // becomes 600 plus the frame and y keeps the system's value. The maximum works the
                // same way.
                POINT min = outer_from_inner(c, w.scale, {c.min_width.value_or(0), c.min_height.value_or(0)});
                if (c.min_width) info->ptMinTrackSize.x = min.x;
                if (c.min_height) info->ptMinTrackSize.y = min.y;
            }
            if (c.max_width || c.max_height) {
                POINT max = outer_from_inner(c, w.scale, {c.max_width.value_or(0), c.max_height.value_or(0)});
                if (c.max_width) info->ptMaxTrackSize.x = max.x;
                if (c.max_height) info->ptMaxTrackSize.y = max.y;
            }
            return 0;
        }
        // Sizes also change while the window is hidden, for instance during creation. The
        // visibility test keeps the web view from being turned on then.
        case WM_SIZE:
            webview_->fit(w.handle);
            if (wp == SIZE_MINIMIZED)
                webview_->set_visible(w.handle, false);
            else if (IsWindowVisible(hwnd))
                webview_->set_visible(w.handle, true);
            return 0;
        case WM_MOVE:
            webview_->moved(w.handle);
            return 0;
        case WM_SETFOCUS:
            // The web view is what takes the keyboard, so focus given to the frame is passed on.
            webview_->focus(w.handle);
            return 0;
        case WM_SHOWWINDOW:
            // Sent before the window shows or hides: a hidden web view stops drawing.
            webview_->set_visible(w.handle, wp && !IsIconic(hwnd));
            break;
        // The high word is the new DPI: 144 over a base of 96 gives 1.5. The scale is set before
        // SetWindowPos because the messages that call sends, such as WM_GETMINMAXINFO, are handled
        // before it returns and use it.
        case WM_DPICHANGED: {
            // The system's suggested frame for the new DPI keeps the client area's logical
            // size; the new monitor may have less room.
            w.scale = double(HIWORD(wp)) / kBaseDpi;
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            fit_to_monitor(w);
            // fit_to_monitor may leave the window as it is and so cause no WM_SIZE, hence a fit of
            // its own.
            webview_->fit(w.handle);
            return 0;
        }
        // Must not reach DefWindowProcW, which would destroy the window at once.
        case WM_CLOSE:
            // The core decides; it calls destroy_window unless a listener cancels.
            if (host_) host_->on_close_requested(w.handle);
            return 0;  // `w` may be gone now
        case WM_DESTROY: {
            // Only a destruction the core did not ask for gets here (destroy_window
            // detaches the row first).
            const WindowHandle handle = w.handle;
            // WM_NCDESTROY still follows. Without this it would reach a row that is freed two
            // lines below.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            webview_->detach(handle);
            windows_.erase(handle);  // `w` is gone now
            // The host hears last, through the copied handle, when the table no longer holds the
            // window.
            if (host_) host_->on_window_destroyed(handle);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- operations ------------------------------------------------------------------------

Result<bool> Win32Backend::is_visible(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<bool> { return IsWindowVisible(w.hwnd) != 0; });
}

Result<void> Win32Backend::show_window(WindowHandle window, int command) {
    return with_window(window, [this, command](NativeWindow& w) -> Result<void> {
        show_native(w, command);
        return {};
    });
}

Result<void> Win32Backend::show(WindowHandle window) {
    return with_window(window, [this](NativeWindow& w) -> Result<void> {
        // SW_SHOW would leave a minimized window minimized.
        show_native(w, IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
        return {};
    });
}

void Win32Backend::show_native(NativeWindow& w, int command) {
    const bool was_visible = IsWindowVisible(w.hwnd);
    ShowWindow(w.hwnd, command);
    // The rest is only for a window that went from hidden to visible. Minimizing a visible window
    // stops at the first test, hiding one does too, and a command that leaves a hidden window
    // hidden stops at the second.
    if (was_visible || !IsWindowVisible(w.hwnd)) return;
    // The monitor may have changed while it was hidden.
    fit_to_monitor(w);
    // A web view made while its window was hidden (a start at login) may stay blank when
    // the window shows: it is given its place again once the window is on the screen.
    webview_->repaint(w.handle);
}

Result<void> Win32Backend::hide(WindowHandle window) { return show_window(window, SW_HIDE); }

Result<void> Win32Backend::set_focus(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<void> {
        // The system may refuse to move the foreground; the window is still raised.
        SetForegroundWindow(w.hwnd);
        BringWindowToTop(w.hwnd);
        // Taking the focus sends WM_SETFOCUS, and its case hands the keyboard to the web view.
        SetFocus(w.hwnd);
        return {};
    });
}

Result<bool> Win32Backend::is_focused(WindowHandle window) {
    // The foreground window is compared, not the one with keyboard focus, since that may be the
    // web view inside this window.
    return with_window(window, [](NativeWindow& w) -> Result<bool> { return GetForegroundWindow() == w.hwnd; });
}

Result<bool> Win32Backend::is_always_on_top(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<bool> {
        // Read from the window's live style and not from the configuration.
        return (GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    });
}

Result<void> Win32Backend::set_always_on_top(WindowHandle window, bool on) {
    return with_window(window, [on](NativeWindow& w) -> Result<void> {
        // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the stacking order
        // changes.
        if (!SetWindowPos(w.hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
            return fail(last_error("cannot change always-on-top"));
        w.config.always_on_top = on;  // the frame's size depends on the extended style
        return {};
    });
}

Result<void> Win32Backend::minimize(WindowHandle window) { return show_window(window, SW_MINIMIZE); }

Result<void> Win32Backend::maximize(WindowHandle window) { return show_window(window, SW_MAXIMIZE); }

Result<void> Win32Backend::unmaximize(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<void> {
        // The test matters because SW_RESTORE would also bring back a minimized window.
        if (IsZoomed(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
        return {};
    });
}

Result<bool> Win32Backend::is_minimized(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<bool> { return IsIconic(w.hwnd) != 0; });
}

Result<bool> Win32Backend::is_maximized(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<bool> { return IsZoomed(w.hwnd) != 0; });
}

Result<void> Win32Backend::set_size(WindowHandle window, Size logical) {
    return with_window(window, [logical](NativeWindow& w) -> Result<void> {
        // The size asked for is the client area's: 800x600 at scale 1.5 is 1200x900, and the frame
        // comes on top.
        POINT outer = outer_from_inner(w.config, w.scale, logical);
        if (!SetWindowPos(w.hwnd, nullptr, 0, 0, outer.x, outer.y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return fail(last_error("cannot resize window " + w.config.label));
        return {};
    });
}

Result<void> Win32Backend::set_position(WindowHandle window, Position logical) {
    return with_window(window, [logical](NativeWindow& w) -> Result<void> {
        // Sets the frame's outer corner. Fractions are dropped, so 101 at scale 1.25 is 126.25 and
        // becomes 126.
        if (!SetWindowPos(w.hwnd, nullptr, static_cast<int>(logical.x * w.scale),
                          static_cast<int>(logical.y * w.scale), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
            return fail(last_error("cannot move window " + w.config.label));
        return {};
    });
}

Result<Size> Win32Backend::inner_size(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<Size> {
        RECT r;
        if (!GetClientRect(w.hwnd, &r)) return fail(last_error("cannot read the window size"));
        // In physical pixels, although set_size takes logical ones: a width set as 800 at scale
        // 1.5 reads back as 1200. Dividing by scale_factor() gives the logical size.
        return Size{double(r.right - r.left), double(r.bottom - r.top)};
    });
}

Result<Size> Win32Backend::outer_size(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<Size> {
        RECT r;
        // The rectangle includes the frame and is in physical pixels.
        if (!GetWindowRect(w.hwnd, &r)) return fail(last_error("cannot read the window size"));
        return Size{double(r.right - r.left), double(r.bottom - r.top)};
    });
}

Result<Position> Win32Backend::outer_position(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<Position> {
        RECT r;
        if (!GetWindowRect(w.hwnd, &r)) return fail(last_error("cannot read the window position"));
        // Physical desktop coordinates, which are negative on a monitor left of or above the
        // primary one.
        return Position{double(r.left), double(r.top)};
    });
}

Result<double> Win32Backend::scale_factor(WindowHandle window) {
    // The value kept in the row, set at creation and on WM_DPICHANGED; the system is not asked
    // again.
    return with_window(window, [](NativeWindow& w) -> Result<double> { return w.scale; });
}

Result<std::string> Win32Backend::title(WindowHandle window) {
    return with_window(window, [](NativeWindow& w) -> Result<std::string> {
        int n = GetWindowTextLengthW(w.hwnd);
        // One more character than the title, for the terminating null that GetWindowTextW writes:
        // a title of 6 needs 7. The text is then cut to the count really copied, because the
        // length reported first can be larger.
        std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
        n = GetWindowTextW(w.hwnd, text.data(), n + 1);
        text.resize(static_cast<std::size_t>(std::max(n, 0)));
        return narrow(text);
    });
}

}  // namespace webshell::win32
