// The Win32 backend's class and state, shared by its loop, window, menu and tray files.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "webshell/backend.hpp"
#include "webshell/task_queue.hpp"
#include "win32_handles.hpp"
#include "win32_network.hpp"
#include "win32_webview.hpp"

namespace webshell::win32 {

// The notification area's entry point, with Shell_NotifyIconW's contract. A test may put
// another in front of the system's to refuse icons on demand.
using NotifyIcon = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

// An icon the notification area refuses (at login it may not exist yet) is kept and
// offered again this many times, this far apart; after that it waits for a notification
// area to announce itself (the TaskbarCreated broadcast).
inline constexpr int kTrayAddRetries = 5;
inline constexpr UINT kTrayRetryDelayMs = 2000;

// The Windows desktop: top-level windows with their web views, notification-area icons
// with popup menus, and the thread's message loop.
class Win32Backend final : public Backend, private EngineHost {
public:
    // Creates the backend on the calling thread, which must run the loop.
    static Result<std::unique_ptr<Win32Backend>> create(NotifyIcon notify = Shell_NotifyIconW);
    ~Win32Backend() override;

    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    Result<void> request_exit(int code) override;
    void exit_now(int code) override;

    Result<WindowHandle> create_window(const WindowConfig& config, const Image& icon,
                                       const WebviewSetup& setup) override;
    void destroy_window(WindowHandle window) override;
    Result<void> load_url(WindowHandle window, const std::string& url) override;
    Result<void> show_error_page(WindowHandle window, const std::string& html, const std::string& failed_url) override;

    Result<bool> is_visible(WindowHandle window) override;
    Result<void> show(WindowHandle window) override;
    Result<void> hide(WindowHandle window) override;
    Result<void> set_focus(WindowHandle window) override;
    Result<bool> is_focused(WindowHandle window) override;
    Result<bool> is_always_on_top(WindowHandle window) override;
    Result<void> set_always_on_top(WindowHandle window, bool on) override;
    Result<void> minimize(WindowHandle window) override;
    Result<void> maximize(WindowHandle window) override;
    Result<void> unmaximize(WindowHandle window) override;
    Result<bool> is_minimized(WindowHandle window) override;
    Result<bool> is_maximized(WindowHandle window) override;
    Result<void> set_size(WindowHandle window, Size logical) override;
    Result<void> set_position(WindowHandle window, Position logical) override;
    Result<Size> inner_size(WindowHandle window) override;
    Result<Size> outer_size(WindowHandle window) override;
    Result<Position> outer_position(WindowHandle window) override;
    Result<double> scale_factor(WindowHandle window) override;
    Result<std::string> title(WindowHandle window) override;

    Result<void> create_menu_item(const MenuItemSpec& item) override;
    Result<void> create_menu(std::string_view menu_id) override;
    Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) override;

    Result<TrayHandle> create_tray(const TraySpec& desc) override;
    Result<void> replace_tray(TrayHandle tray, const TraySpec& desc) override;
    void remove_tray(TrayHandle tray) override;
    void popup_tray_menu(TrayHandle tray) override;

private:
    struct NativeWindow {
        Win32Backend* backend = nullptr;
        WindowHandle handle{};
        HWND hwnd = nullptr;
        WindowConfig config;
        IconHandle icon;
        double scale = 1.0;         // the DPI it is drawn at, over 96
        bool keep_inside = false;   // its frame is kept inside the work area
    };
    struct NativeTray {
        UINT uid = 0;  // the icon's id in the notification area; also its TrayHandle
        TraySpec desc;
        IconHandle icon;
        bool shown = false;  // the notification area holds it
    };
    struct NativeMenu {
        MenuHandle handle;
        std::vector<MenuItemSpec> items;  // command ids are 1 + index
    };

    explicit Win32Backend(NotifyIcon notify);

    // EngineHost
    BackendHost* host() const override { return host_; }
    void engine_failed(const Error& why) override;

    // win32_loop.cpp
    static LRESULT CALLBACK message_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void run_timer(UINT_PTR id);

    // win32_window.cpp
    static Result<void> register_window_class(HINSTANCE instance);
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_window_message(NativeWindow& w, UINT msg, WPARAM wp, LPARAM lp);
    Result<NativeWindow*> find(WindowHandle window);
    // ShowWindow with `command`, which answers nothing.
    Result<void> show_window(WindowHandle window, int command);
    // Runs `op` with the window's row; fails when the handle names no live window.
    template <class F>
    auto with_window(WindowHandle window, F op) -> std::invoke_result_t<F&, NativeWindow&> {
        auto w = find(window);
        if (!w) return std::unexpected(w.error());
        return op(**w);
    }
    void destroy_all_windows();
    // win32_network.cpp: while the loop runs, a rise of the network's reach is reported
    // to the core (a waiting load retry then starts at once).
    void watch_network();
    void network_changed(NetworkReach reach);
    // Fits the window to the work area of the monitor it is on (win32_window.cpp).
    void fit_to_monitor(NativeWindow& w);
    // ShowWindow; a hidden window that shows is fitted to its monitor and its web view
    // put in place again.
    void show_native(NativeWindow& w, int command);

    // win32_menu.cpp
    void popup_menu(std::string_view menu_id);  // at the pointer; reports the chosen item

    // win32_tray.cpp
    bool notify_icon(NativeTray& tray, DWORD action);
    NativeTray* find_tray(TrayHandle tray);
    void offer_tray(NativeTray& tray);
    void on_tray_retry();
    void on_tray_message(UINT uid, UINT mouse_message);
    void on_taskbar_created();
    void remove_all_trays();

    NotifyIcon notify_;
    BackendHost* host_ = nullptr;
    HWND message_window_ = nullptr;  // tasks, exit requests and tray callbacks
    UINT taskbar_created_ = 0;
    std::unique_ptr<NetworkWatch> network_;
    NetworkReach network_reach_ = NetworkReach::Internet;

    // Woken by a message to the message window.
    std::shared_ptr<TaskQueue> tasks_;
    std::map<UINT_PTR, std::function<void()>> timers_;  // post_after's, UI thread only
    std::atomic<bool> accepting_{true};  // the loop takes timers and exit requests; read from any thread
    UINT_PTR next_timer_ = 0;

    // Each row on the heap: the window procedure keeps a pointer to it.
    std::map<WindowHandle, std::unique_ptr<NativeWindow>> windows_;
    std::uintptr_t next_window_ = 1;
    // The destructor destroys the windows (closing their web views) before the engine.
    std::unique_ptr<WebEngine> webview_;

    std::vector<NativeTray> trays_;
    UINT next_tray_uid_ = 1;
    int tray_retries_left_ = 0;  // while the retry timer runs
    std::map<std::string, NativeMenu, std::less<>> menus_;
};

}  // namespace webshell::win32
