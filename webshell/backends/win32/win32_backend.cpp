/*
 * Runs the Windows desktop side of the shell on one thread: top-level windows, popup menus,
 * notification-area icons and the message loop that serves them. create() registers two window
 * classes and makes a hidden message window, and run() then pumps messages on that same thread.
 * Posted tasks, exit requests, tray callbacks and the taskbar broadcast come in through the
 * message window, while real windows have their own procedure that works on their row in windows_.
 * Results go back through host_, which is null until run() sets it. Rows own their native handles,
 * so a window, icon or menu is released when its row is dropped or replaced, or in the destructor.
 */
#include "win32_backend.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "win32_icon.hpp"
#include "webshell/win32_text.hpp"

namespace webshell {
namespace {

using win32::last_error;
using win32::narrow;
using win32::widen;

// Private message numbers for the message window. They must stay distinct, because on_message
// tells them apart by value alone, and they start at WM_APP so that they don't collide with system
// messages.
constexpr UINT kTaskMessage = WM_APP + 1;
constexpr UINT kExitMessage = WM_APP + 2;
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr wchar_t kWindowClass[] = L"TovarinShellWindow";
constexpr wchar_t kMessageClass[] = L"TovarinShellMessages";

// Logical-to-physical factor of the screen; a program that declares no DPI awareness
// is given 96 dots per inch and scaled by the system.
double screen_scale() {
    // GetDC(nullptr) gives the whole screen's device context, which must be released again. If it
    // can't be had, 96 is used and the factor is 1.0; a reading of 120 gives 120 / 96 = 1.25.
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Also used by outer_from_inner to work out the frame, so the style computed here has to match the
// one the window really has, or sizes come out wrong.
DWORD window_style(const WindowConfig& c) {
    DWORD style = c.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME);
    // A window that can't be resized loses its maximise box too, even if maximizable is set, since
    // maximising is also a change of size. Without decorations this leaves plain WS_POPUP.
    if (!c.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    if (!c.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!c.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    return style;
}

DWORD window_ex_style(const WindowConfig& c) {
    // A tool window gets no taskbar button, while WS_EX_APPWINDOW asks for one whenever the window
    // is visible.
    DWORD ex = c.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (c.always_on_top) ex |= WS_EX_TOPMOST;
    return ex;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------

Result<std::unique_ptr<Win32Backend>> Win32Backend::create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Backend::window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class brush must be passed as its index plus one, so that index 0
    // isn't mistaken for "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    // Class names stay registered for the life of the process, so a second backend finds the class
    // already there and can use it.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(last_error("cannot register the window class"));
    WNDCLASSEXW mc{};
    mc.cbSize = sizeof mc;
    mc.lpfnWndProc = &Win32Backend::message_proc;
    mc.hInstance = instance;
    mc.lpszClassName = kMessageClass;
    if (!RegisterClassExW(&mc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(last_error("cannot register the message window class"));

    // Owned from here on, so a failure below runs the destructor, which copes with a null
    // message_window_.
    std::unique_ptr<Win32Backend> backend(new Win32Backend());
    // Windows belong to the thread that creates them, and only that thread can fetch their
    // messages. The thread recorded here is therefore the one that must call run().
    backend->ui_thread_ = GetCurrentThreadId();
    // A hidden top-level window, not a message-only one: only top-level windows hear
    // the broadcast that the taskbar was re-created.
    backend->message_window_ = CreateWindowExW(0, kMessageClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                               instance, backend.get());
    if (!backend->message_window_) return fail(last_error("cannot create the message window"));
    backend->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    return backend;
}

// The order matters: tray icons are identified by message_window_ plus uid, so they are deleted
// while that window still exists. Window icons are destroyed only after the window that shows
// them, and the rows outlive the DestroyWindow calls, whose messages still reach them through
// window_proc.
Win32Backend::~Win32Backend() {
    for (auto& tray : trays_) {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = message_window_;
        nid.uID = tray.uid;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        if (tray.icon) DestroyIcon(tray.icon);
    }
    for (auto& [label, w] : windows_) {
        if (w.hwnd) DestroyWindow(w.hwnd);
        if (w.icon) DestroyIcon(w.icon);
    }
    for (auto& [id, menu] : menus_)
        if (menu.handle) DestroyMenu(menu.handle);
    if (message_window_) DestroyWindow(message_window_);
}

// ---- loop --------------------------------------------------------------------------

int Win32Backend::run(BackendHost& host) {
    host_ = &host;
    // on_ready goes through the queue so that it runs inside the loop. The queue is first in,
    // first out, so tasks posted before run() are executed ahead of it.
    post([this] { host_->on_ready(); });
    MSG msg;
    int status = 0;
    while (true) {
        // The null window filter takes messages for every window of this thread. The result has
        // three outcomes: 0 for WM_QUIT, whose wParam is the exit code, -1 for an error, and
        // anything else for an ordinary message.
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            std::cerr << last_error("the message loop failed") << std::endl;
            status = 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    {
        // Closed under the same lock that post() takes, so each task is either queued before this
        // point and run by the final run_tasks(), or refused. This also lets that last drain end,
        // because running tasks can't add more.
        std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    // Tasks posted before the loop stopped still run: another thread may wait on one.
    run_tasks();
    return status;
}

// Callable from any thread: the mutex guards the queue, and the message wakes the loop on the UI
// thread. False once the loop has stopped, in which case the task was not queued.
bool Win32Backend::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return false;
        tasks_.push_back(std::move(task));
    }
    return PostMessageW(message_window_, kTaskMessage, 0, 0) != 0;
}

// Empties the whole queue, not one task per message. After three quick posts the first
// kTaskMessage may run all three, and the other two messages then find nothing and return.
void Win32Backend::run_tasks() {
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Called with the mutex released, so the task may itself call post() or request_exit()
        // without deadlocking. A task it posts is picked up by this same drain.
        task();
    }
}

bool Win32Backend::on_ui_thread() const { return GetCurrentThreadId() == ui_thread_; }

// Sends a message rather than calling PostQuitMessage here, because that acts on the calling
// thread's queue and this may be another thread. on_message makes the real call on the UI thread,
// and the code comes back as run()'s return value.
Result<void> Win32Backend::request_exit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return fail("the event loop is not running");
    }
    if (!PostMessageW(message_window_, kExitMessage, static_cast<WPARAM>(code), 0))
        return fail(last_error("cannot post the exit request"));
    return {};
}

// Ends the process without unwinding the stack, so a backend still alive here doesn't get its
// destructor run. The C streams are flushed first to keep buffered output.
void Win32Backend::exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
}

LRESULT CALLBACK Win32Backend::message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // create() passes the backend as the creation parameter. Storing it on the window lets later
    // messages find it; any that arrive before this one see null and take the default handling.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->on_message(hwnd, msg, wp, lp);
}

LRESULT Win32Backend::on_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kTaskMessage) {
        run_tasks();
        return 0;
    }
    if (msg == kExitMessage) {
        PostQuitMessage(static_cast<int>(wp));
        return 0;
    }
    // For this callback the shell puts the icon's uid in wParam and the mouse message in lParam.
    if (msg == kTrayMessage) {
        on_tray_message(static_cast<UINT>(wp), static_cast<UINT>(lp));
        return 0;
    }
    // The test against 0 is needed: taskbar_created_ is 0 until it is registered, or if that
    // failed, and WM_NULL is also message 0, which show_tray_menu posts to this window.
    if (taskbar_created_ != 0 && msg == taskbar_created_) {
        // A re-created taskbar has lost its icons, so each one is added again under its old uid.
        // One refusal is ignored so that the rest still get their turn.
        for (auto& tray : trays_) (void)add_notify_icon(tray, NIM_ADD);
        return 0;
    }
    // `hwnd`, not message_window_: creation messages arrive before that is set.
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- windows -----------------------------------------------------------------------

POINT Win32Backend::outer_from_inner(const NativeWindow& w, Size logical) const {
    // Adding 0.5 rounds to the nearest pixel: 801 x 600 at scale 1.25 is 1001.25 x 750, giving
    // 1001 x 750. AdjustWindowRectEx then pushes left and top below zero, which is why the result
    // is taken as differences.
    RECT r{0, 0, static_cast<LONG>(logical.width * w.scale + 0.5), static_cast<LONG>(logical.height * w.scale + 0.5)};
    AdjustWindowRectEx(&r, window_style(w.config), FALSE, window_ex_style(w.config));
    return POINT{r.right - r.left, r.bottom - r.top};
}

Result<void> Win32Backend::create_window(const WindowConfig& config, const Image& icon, const WebviewSetup&) {
    // Labels are unique keys. Checking first keeps the existing window's row untouched.
    if (windows_.count(config.label)) return fail("a window labelled " + config.label + " already exists");
    // The row is made before the window because its address is handed to CreateWindowExW and kept
    // by the window. It must not move or be erased while the window can still reach it.
    auto [it, _] = windows_.emplace(config.label, NativeWindow{});
    NativeWindow& w = it->second;
    w.backend = this;
    w.config = config;
    w.scale = screen_scale();

    POINT outer = outer_from_inner(w, {config.width, config.height});
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    // Centring wins over an explicit position, and a position counts only when both x and y are
    // given; otherwise the system chooses the place.
    if (config.center) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
        // rcWork leaves out the taskbar. With a work area of 1920 x 1040 at the origin and an
        // outer size of 816 x 639, the window goes to x = 552 and y = 200.
        x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - outer.x) / 2;
        y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - outer.y) / 2;
    } else if (config.x && config.y) {
        x = static_cast<int>(*config.x * w.scale);
        y = static_cast<int>(*config.y * w.scale);
    }
    HWND hwnd = CreateWindowExW(window_ex_style(config), kWindowClass, widen(config.title).c_str(), window_style(config),
                                x, y, outer.x, outer.y, nullptr, nullptr, GetModuleHandleW(nullptr), &w);
    if (!hwnd) {
        // The error text is built before the erase, so that no later call can overwrite the
        // thread's last error code.
        std::string error = last_error("cannot create window " + config.label);
        windows_.erase(it);
        return fail(error);
    }
    w.hwnd = hwnd;
    // WM_SETICON doesn't hand over ownership: the row keeps the icon and it is destroyed after the
    // window. A null icon is not an error, and the window then keeps the default one.
    w.icon = win32::make_icon(icon);
    if (w.icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w.icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w.icon));
    }
    // The web view plugs in here; this build has no engine, so the client area stays empty.
    if (!told_no_webview_) {
        std::cerr << "this build has no web view engine: window " << config.label << " stays empty" << std::endl;
        told_no_webview_ = true;
    }
    if (config.visible) {
        ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        if (config.focus) SetForegroundWindow(hwnd);
    }
    return {};
}

Result<void> Win32Backend::destroy_window(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    // The handles are copied out because the erase destroys the row that holds them.
    HWND hwnd = it->second.hwnd;
    HICON icon = it->second.icon;
    windows_.erase(it);
    // The window still points at the erased row. Clearing the pointer before DestroyWindow makes
    // the messages sent during destruction fall through to DefWindowProcW instead of using freed
    // memory.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    if (icon) DestroyIcon(icon);
    return {};
}

std::vector<std::string> Win32Backend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

std::vector<std::string> Win32Backend::webview_labels(std::string_view window_label) const {
    // Each window carries one web view slot under its own label.
    if (!windows_.count(window_label)) return {};
    return {std::string(window_label)};
}

std::optional<std::string> Win32Backend::webview_window(std::string_view webview_label) const {
    if (!windows_.count(webview_label)) return std::nullopt;
    return std::string(webview_label);
}

LRESULT CALLBACK Win32Backend::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* created = static_cast<NativeWindow*>(cs->lpCreateParams);
        created->hwnd = hwnd;  // messages arrive before CreateWindowExW returns
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* w = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Null before WM_NCCREATE has stored the row, and again once destroy_window has cleared it.
    if (!w || !w->backend) return DefWindowProcW(hwnd, msg, wp, lp);
    return w->backend->on_window_message(*w, msg, wp, lp);
}

LRESULT Win32Backend::on_window_message(NativeWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = w.hwnd;
    switch (msg) {
        // The tracking sizes are outer sizes in pixels, so the configured client limits go through
        // outer_from_inner. A missing dimension is passed as 0 only to complete the call and isn't
        // written back, so the system's own value stays for it.
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            if (w.config.min_width || w.config.min_height) {
                POINT min = outer_from_inner(w, {w.config.min_width.value_or(0), w.config.min_height.value_or(0)});
                if (w.config.min_width) info->ptMinTrackSize.x = min.x;
                if (w.config.min_height) info->ptMinTrackSize.y = min.y;
            }
            if (w.config.max_width || w.config.max_height) {
                POINT max = outer_from_inner(w, {w.config.max_width.value_or(0), w.config.max_height.value_or(0)});
                if (w.config.max_width) info->ptMaxTrackSize.x = max.x;
                if (w.config.max_height) info->ptMaxTrackSize.y = max.y;
            }
            return 0;
        }
        case WM_CLOSE: {
            // A copy, because destroy_window erases the row that w refers to while still using the
            // label it was given.
            std::string label = w.config.label;
            // A true answer from the host keeps the window open. With no host yet, the window is
            // closed at once.
            if (!host_ || !host_->on_close_requested(label)) (void)destroy_window(label);
            // Returning here rather than breaking also keeps DefWindowProcW from destroying a
            // window the host chose to keep.
            return 0;  // `w` may be gone now
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The pointer leads into the window's row and is good only until that window is destroyed, so it
// shouldn't be held across calls that may close windows.
Result<Win32Backend::NativeWindow*> Win32Backend::find(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.hwnd) return fail("window " + std::string(label) + " not found");
    return &it->second;
}

}  // namespace webshell

namespace webshell {

// ---- window operations ---------------------------------------------------------------

#define WEBSHELL_FIND(label)                           \
    auto found = find(label);                          \
    if (!found) return std::unexpected(found.error()); \
    NativeWindow& w = **found;

// Like the operations after it, this starts with WEBSHELL_FIND, which declares `found` and `w` and
// returns the lookup error for an unknown label. Code after the macro can rely on w.hwnd being
// set.
Result<bool> Win32Backend::is_visible(std::string_view label) {
    WEBSHELL_FIND(label)
    return IsWindowVisible(w.hwnd) != 0;
}

// A minimised window is restored, since SW_SHOW alone would leave it minimised.
Result<void> Win32Backend::show(std::string_view label) {
    WEBSHELL_FIND(label)
    ShowWindow(w.hwnd, IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
    return {};
}

Result<void> Win32Backend::hide(std::string_view label) {
    WEBSHELL_FIND(label)
    ShowWindow(w.hwnd, SW_HIDE);
    return {};
}

Result<void> Win32Backend::set_focus(std::string_view label) {
    WEBSHELL_FIND(label)
    if (!IsWindowVisible(w.hwnd)) return fail("window " + std::string(label) + " is hidden and cannot take the focus");
    // The system may refuse to move the foreground; the window is still raised.
    SetForegroundWindow(w.hwnd);
    BringWindowToTop(w.hwnd);
    SetFocus(w.hwnd);
    return {};
}

// Compares with the foreground window of the whole desktop, so it is false while another program
// is in front.
Result<bool> Win32Backend::is_focused(std::string_view label) {
    WEBSHELL_FIND(label)
    return GetForegroundWindow() == w.hwnd;
}

Result<bool> Win32Backend::is_always_on_top(std::string_view label) {
    WEBSHELL_FIND(label)
    return (GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

Result<void> Win32Backend::set_always_on_top(std::string_view label, bool on) {
    WEBSHELL_FIND(label)
    if (!SetWindowPos(w.hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        return fail(last_error("cannot change always-on-top"));
    // Kept in step with the real style because outer_from_inner derives the extended style from
    // the config.
    w.config.always_on_top = on;
    return {};
}

Result<void> Win32Backend::minimize(std::string_view label) {
    WEBSHELL_FIND(label)
    ShowWindow(w.hwnd, SW_MINIMIZE);
    return {};
}

Result<void> Win32Backend::maximize(std::string_view label) {
    WEBSHELL_FIND(label)
    if (!w.config.maximizable) return fail("window " + std::string(label) + " cannot be maximised");
    ShowWindow(w.hwnd, SW_MAXIMIZE);
    return {};
}

// Does nothing unless the window is maximised, because SW_RESTORE would also bring back a
// minimised one.
Result<void> Win32Backend::unmaximize(std::string_view label) {
    WEBSHELL_FIND(label)
    if (IsZoomed(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
    return {};
}

Result<bool> Win32Backend::is_minimized(std::string_view label) {
    WEBSHELL_FIND(label)
    return IsIconic(w.hwnd) != 0;
}

Result<bool> Win32Backend::is_maximized(std::string_view label) {
    WEBSHELL_FIND(label)
    return IsZoomed(w.hwnd) != 0;
}

// Takes the client size in logical units and sets the matching outer size, leaving position,
// stacking and activation alone.
Result<void> Win32Backend::set_size(std::string_view label, Size logical) {
    WEBSHELL_FIND(label)
    POINT outer = outer_from_inner(w, logical);
    if (!SetWindowPos(w.hwnd, nullptr, 0, 0, outer.x, outer.y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return fail(last_error("cannot resize window " + std::string(label)));
    return {};
}

// Places the outer top-left corner. The scaled values are cut towards zero: 100.5 at scale 1.5 is
// 150.75 and becomes 150.
Result<void> Win32Backend::set_position(std::string_view label, Position logical) {
    WEBSHELL_FIND(label)
    if (!SetWindowPos(w.hwnd, nullptr, static_cast<int>(logical.x * w.scale), static_cast<int>(logical.y * w.scale), 0,
                      0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return fail(last_error("cannot move window " + std::string(label)));
    return {};
}

// Answers in the pixels Win32 reports, not divided by w.scale, whereas set_size takes logical
// units. At scale 1.25 a client width set to 800 reads back as 1000.
Result<Size> Win32Backend::inner_size(std::string_view label) {
    WEBSHELL_FIND(label)
    RECT r;
    if (!GetClientRect(w.hwnd, &r)) return fail(last_error("cannot read the window size"));
    return Size{double(r.right - r.left), double(r.bottom - r.top)};
}

Result<Size> Win32Backend::outer_size(std::string_view label) {
    WEBSHELL_FIND(label)
    RECT r;
    if (!GetWindowRect(w.hwnd, &r)) return fail(last_error("cannot read the window size"));
    return Size{double(r.right - r.left), double(r.bottom - r.top)};
}

Result<Position> Win32Backend::outer_position(std::string_view label) {
    WEBSHELL_FIND(label)
    RECT r;
    if (!GetWindowRect(w.hwnd, &r)) return fail(last_error("cannot read the window position"));
    return Position{double(r.left), double(r.top)};
}

Result<double> Win32Backend::scale_factor(std::string_view label) {
    WEBSHELL_FIND(label)
    return w.scale;
}

Result<std::string> Win32Backend::title(std::string_view label) {
    WEBSHELL_FIND(label)
    int n = GetWindowTextLengthW(w.hwnd);
    // One extra element for the terminating null that GetWindowTextW writes. The resize below uses
    // the count really copied and drops it: "Hello" needs 6 elements and ends up with 5.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = GetWindowTextW(w.hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return narrow(text);
}
#undef WEBSHELL_FIND

// ---- menus ----------------------------------------------------------------------------

Result<void> Win32Backend::create_menu_item(const MenuItemSpec& item) {
    // Items become native entries when appended to a menu.
    if (item.id.empty()) return fail("a menu item needs an id");
    return {};
}

Result<void> Win32Backend::create_menu(std::string_view menu_id) {
    HMENU handle = CreatePopupMenu();
    if (!handle) return fail(last_error("cannot create a menu"));
    // If the id is taken, emplace leaves the existing menu as it was and nothing owns the new
    // handle, so it is destroyed here.
    auto [it, inserted] = menus_.emplace(std::string(menu_id), NativeMenu{handle, {}});
    if (!inserted) {
        DestroyMenu(handle);
        return fail("menu " + std::string(menu_id) + " already exists");
    }
    return {};
}

Result<void> Win32Backend::menu_append(std::string_view menu_id, const MenuItemSpec& item) {
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return fail("menu " + std::string(menu_id) + " not found");
    NativeMenu& menu = it->second;
    // Commands are 1 plus the index in items, because TrackPopupMenu answers 0 when nothing is
    // chosen. Separators take up an index too: "Open", a separator and "Quit" give commands 1 and
    // 3, with 2 unused.
    UINT_PTR command = menu.items.size() + 1;
    BOOL ok = item.separator ? AppendMenuW(menu.handle, MF_SEPARATOR, 0, nullptr)
                             : AppendMenuW(menu.handle, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command,
                                           widen(item.label).c_str());
    if (!ok) return fail(last_error("cannot add menu item " + item.id));
    // Recorded only once the native entry exists, which keeps the indexes in items matched to the
    // command numbers.
    menu.items.push_back(item);
    return {};
}

// ---- notification area ----------------------------------------------------------------

Result<void> Win32Backend::add_notify_icon(NativeTray& tray, DWORD action) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = message_window_;
    nid.uID = tray.uid;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = tray.icon;
    std::wstring tip = widen(tray.desc.tooltip.value_or(""));
    // Cut to leave room for the terminating null, which is already there because nid starts
    // zeroed. With a 128-element szTip, a tooltip of 300 units keeps 127.
    tip.resize(std::min<std::size_t>(tip.size(), std::size(nid.szTip) - 1));
    std::copy(tip.begin(), tip.end(), nid.szTip);
    if (!Shell_NotifyIconW(action, &nid)) return fail("the notification area did not take icon " + tray.desc.id);
    return {};
}

Result<void> Win32Backend::create_tray(const TraySpec& desc) {
    HICON icon = win32::make_icon(desc.icon);
    if (!icon) return fail("cannot make the image of tray icon " + desc.id);
    // One icon per id: a new icon under an id in use takes the old one's place in place
    // (same uID, NIM_MODIFY), so the notification area never shows both.
    auto old = std::find_if(trays_.begin(), trays_.end(), [&](const NativeTray& t) { return t.desc.id == desc.id; });
    NativeTray tray;
    tray.desc = desc;
    tray.icon = icon;
    tray.uid = old != trays_.end() ? old->uid : next_tray_uid_++;
    // The shell is asked before trays_ is changed. If it refuses, only the new image is destroyed,
    // and an older icon under this id keeps its row and image.
    if (auto r = add_notify_icon(tray, old != trays_.end() ? NIM_MODIFY : NIM_ADD); !r) {
        DestroyIcon(icon);
        return r;
    }
    if (old != trays_.end()) {
        // The old image is released only now that the notification area has accepted the new one.
        DestroyIcon(old->icon);
        *old = std::move(tray);
    } else {
        trays_.push_back(std::move(tray));
    }
    return {};
}

// An unknown id is not an error and changes nothing. Each match is removed from the notification
// area before its image is destroyed.
void Win32Backend::remove_tray(std::string_view id) {
    for (auto it = trays_.begin(); it != trays_.end();) {
        if (it->desc.id != id) {
            ++it;
            continue;
        }
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = message_window_;
        nid.uID = it->uid;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        if (it->icon) DestroyIcon(it->icon);
        it = trays_.erase(it);
    }
}

void Win32Backend::on_tray_message(UINT uid, UINT mouse_message) {
    auto it = std::find_if(trays_.begin(), trays_.end(), [&](const NativeTray& t) { return t.uid == uid; });
    if (it == trays_.end() || !host_) return;
    const NativeTray tray = *it;  // the handler may replace the icon

    TrayEvent event;
    event.id = tray.desc.id;
    // The pointer's position in screen pixels, read when the message is handled.
    POINT pt{};
    GetCursorPos(&pt);
    event.position = {double(pt.x), double(pt.y)};
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    switch (mouse_message) {
        // Each case builds a whole new event, carrying over the id and position set above. Windows
        // sends down, up, double-click, up for a double click, so the host hears pressed,
        // released, DoubleClick and released again.
        case WM_LBUTTONDOWN: event = {K::Click, B::Left, S::Pressed, event.id, event.position, {}, {}}; break;
        case WM_LBUTTONUP: event = {K::Click, B::Left, S::Released, event.id, event.position, {}, {}}; break;
        case WM_RBUTTONDOWN: event = {K::Click, B::Right, S::Pressed, event.id, event.position, {}, {}}; break;
        case WM_RBUTTONUP: event = {K::Click, B::Right, S::Released, event.id, event.position, {}, {}}; break;
        case WM_MBUTTONDOWN: event = {K::Click, B::Middle, S::Pressed, event.id, event.position, {}, {}}; break;
        case WM_MBUTTONUP: event = {K::Click, B::Middle, S::Released, event.id, event.position, {}, {}}; break;
        case WM_LBUTTONDBLCLK: event = {K::DoubleClick, B::Left, S::Released, event.id, event.position, {}, {}}; break;
        case WM_RBUTTONDBLCLK: event = {K::DoubleClick, B::Right, S::Released, event.id, event.position, {}, {}}; break;
        case WM_MBUTTONDBLCLK: event = {K::DoubleClick, B::Middle, S::Released, event.id, event.position, {}, {}}; break;
        // Only the kind is set; button and state keep their defaults, as no button is involved.
        case WM_MOUSEMOVE: event.kind = K::Move; break;
        default: return;
    }
    // The host hears of the click before the menu opens, so its handler can still append items
    // that will show in this very popup.
    host_->on_tray_event(event);
    // Menus open on release, not on press: for the right button, and for the left one only when
    // the tray asks for it.
    bool menu_now = mouse_message == WM_RBUTTONUP || (mouse_message == WM_LBUTTONUP && tray.desc.menu_on_left_click);
    if (menu_now && tray.desc.menu) show_tray_menu(tray);
}

// The caller must have checked that tray.desc.menu is set and host_ isn't null. A menu id that was
// never created simply shows nothing.
void Win32Backend::show_tray_menu(const NativeTray& tray) {
    auto it = menus_.find(tray.desc.menu->id);
    if (it == menus_.end()) return;
    // A copy, because TrackPopupMenu runs its own message loop, in which posted tasks may change
    // the menu while it is open.
    const std::vector<MenuItemSpec> items = it->second.items;
    POINT pt{};
    GetCursorPos(&pt);
    // The menu closes when the user clicks elsewhere only if our window is foreground.
    SetForegroundWindow(message_window_);
    // TPM_RETURNCMD makes the call wait and return the chosen command, so no WM_COMMAND handling
    // is needed.
    UINT command = static_cast<UINT>(TrackPopupMenu(it->second.handle, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                    pt.x, pt.y, 0, message_window_, nullptr));
    // The usual companion to a notification-area menu: an empty message forces a task switch to
    // this window, without which the next menu may vanish as soon as it opens.
    PostMessageW(message_window_, WM_NULL, 0, 0);
    // 0 means the menu was dismissed. The upper bound covers items appended while the menu was
    // open, which the copy doesn't have. With three items, command 3 picks items[2].
    if (command >= 1 && command <= items.size()) host_->on_menu_event(items[command - 1].id);
}

}  // namespace webshell
