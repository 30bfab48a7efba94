#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webshell/backend.hpp"

namespace webshell {

// The Windows desktop: top-level windows, notification-area icons with popup menus,
// and the thread's message loop. Web views plug in through WebviewEngine; this build
// has none, so windows keep an empty client area.
class Win32Backend final : public Backend {
public:
    static Result<std::unique_ptr<Win32Backend>> create();
    ~Win32Backend() override;

    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    Result<void> request_exit(int code) override;
    void exit_now(int code) override;

    Result<void> create_window(const WindowConfig& config, const Image& icon, const WebviewSetup& setup) override;
    Result<void> destroy_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::vector<std::string> webview_labels(std::string_view window_label) const override;
    std::optional<std::string> webview_window(std::string_view webview_label) const override;

    Result<bool> is_visible(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> set_focus(std::string_view label) override;
    Result<bool> is_focused(std::string_view label) override;
    Result<bool> is_always_on_top(std::string_view label) override;
    Result<void> set_always_on_top(std::string_view label, bool on) override;
    Result<void> minimize(std::string_view label) override;
    Result<void> maximize(std::string_view label) override;
    Result<void> unmaximize(std::string_view label) override;
    Result<bool> is_minimized(std::string_view label) override;
    Result<bool> is_maximized(std::string_view label) override;
    Result<void> set_size(std::string_view label, Size logical) override;
    Result<void> set_position(std::string_view label, Position logical) override;
    Result<Size> inner_size(std::string_view label) override;
    Result<Size> outer_size(std::string_view label) override;
    Result<Position> outer_position(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Result<std::string> title(std::string_view label) override;

    Result<void> create_menu_item(const MenuItemSpec& item) override;
    Result<void> create_menu(std::string_view menu_id) override;
    Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) override;
    Result<void> create_tray(const TraySpec& desc) override;
    void remove_tray(std::string_view id) override;

private:
    struct NativeWindow {
        Win32Backend* backend = nullptr;
        HWND hwnd = nullptr;
        WindowConfig config;
        HICON icon = nullptr;
        double scale = 1.0;
    };
    struct NativeTray {
        TraySpec desc;
        UINT uid = 0;
        HICON icon = nullptr;
    };
    struct NativeMenu {
        HMENU handle = nullptr;
        std::vector<MenuItemSpec> items;  // command ids are 1 + index
    };

    Win32Backend() = default;
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK message_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_window_message(NativeWindow& w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT on_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void on_tray_message(UINT uid, UINT mouse_message);
    void show_tray_menu(const NativeTray& tray);
    Result<void> add_notify_icon(NativeTray& tray, DWORD action);
    void run_tasks();
    Result<NativeWindow*> find(std::string_view label);
    POINT outer_from_inner(const NativeWindow& w, Size logical) const;

    BackendHost* host_ = nullptr;
    DWORD ui_thread_ = 0;
    HWND message_window_ = nullptr;  // tasks, exit requests and tray callbacks
    UINT taskbar_created_ = 0;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool accepting_ = true;
    std::map<std::string, NativeWindow, std::less<>> windows_;
    std::vector<NativeTray> trays_;
    UINT next_tray_uid_ = 1;
    std::map<std::string, NativeMenu, std::less<>> menus_;
    bool told_no_webview_ = false;
};

}  // namespace webshell
