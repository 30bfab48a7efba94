#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "webkit_engine.hpp"
#include "webshell/backend.hpp"

namespace webshell::gtk {

// GTK 3 windows, one WebKitGTK web view each, GtkStatusIcon tray icons and the GLib
// main loop. Everything except post() runs on the UI thread.
class GtkBackend final : public Backend, private ViewDirectory {
public:
    explicit GtkBackend(EngineOptions engine);
    ~GtkBackend() override;

    // Backend
    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    Result<void> request_exit(int code) override;
    [[noreturn]] void exit_now(int code) override;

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

    struct WindowState {
        GtkBackend* owner = nullptr;
        std::string label;
        WindowConfig config;
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        bool always_on_top = false;  // GTK forgets keep-above across hide/show under some WMs
        bool iconified = false;
        bool maximized = false;
        bool hidden = false;  // hidden through hide(), not by the user
        bool parked = false;  // "hidden" by iconifying while no tray host shows our icon
    };

    struct TrayState {
        GtkBackend* owner = nullptr;
        std::string id;
        GtkStatusIcon* icon = nullptr;
        GtkWidget* menu = nullptr;  // owned reference, may be null
        bool menu_on_left_click = false;
    };

    // ViewDirectory
    BackendHost* host() const override { return host_; }
    std::optional<ViewLabels> labels_of(WebKitWebView* view) const override;
    [[noreturn]] void engine_failed(const std::string& why) override;

    // Signal handlers' entry points.
    void forget_window(WindowState* state);
    void window_mapped(WindowState& state);
    void tray_embedding_changed();
    void tray_host_grace_ended();
    GtkWidget* tray_menu(GtkStatusIcon* icon) const;  // the current menu of a live icon

private:
    Result<WindowState*> find(std::string_view label);
    void apply_keep_above(WindowState& state);
    void enter_no_tray_mode();
    void leave_no_tray_mode();
    bool any_tray_embedded() const;
    void arm_tray_host_timer();

    WebEngine engine_;
    BackendHost* host_ = nullptr;
    std::thread::id ui_thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> accepting_{true};
    int exit_status_ = 0;

    std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows_;
    std::map<std::string, MenuSpec, std::less<>> menus_;
    std::map<std::string, std::unique_ptr<TrayState>, std::less<>> trays_;

    guint tray_host_timer_ = 0;
    bool no_tray_host_ = false;  // hide() iconifies while this holds
    bool no_tray_host_reported_ = false;
};

}  // namespace webshell::gtk
