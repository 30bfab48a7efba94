// The Linux desktop backend: GTK 3 windows with a WebKitGTK web view each, tray icons (StatusNotifierItem or GtkStatusIcon), the GLib loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <gtk/gtk.h>

#include "gtk_menu.hpp"
#include "gtk_owned.hpp"
#include "gtk_sni_item.hpp"
#include "gtk_sni_watch.hpp"
#include "webkit_engine.hpp"
#include "webshell/backend.hpp"
#include "webshell/task_queue.hpp"

namespace webshell::gtk {

// Only native work: the core checks labels and the shared rules before it calls here.
// Everything except post() and on_ui_thread() runs on the UI thread.
class GtkBackend final : public Backend, private EngineHost {
public:
    explicit GtkBackend(EngineOptions engine);
    ~GtkBackend() override;

    // Backend
    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    Result<void> request_exit(int code) override;
    [[noreturn]] void exit_now(int code) override;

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

    // What the call endpoint has done, for tests. UI thread.
    const CallCounts& call_counts() const { return engine_.calls().counts(); }

    // A native window and what GTK does not keep for us.
    struct NativeWindow {
        GtkBackend* owner = nullptr;
        WindowHandle handle{};
        GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
        WebKitWebView* view = nullptr;  // the window's child
        bool always_on_top = false;   // GTK forgets keep-above across hide/show under some WMs
        bool iconified = false;       // as last reported by the window manager, or asked for by show()
        bool maximized = false;
        bool hidden = false;  // hidden through hide(), not by the user
        bool parked = false;  // "hidden" by iconifying while no tray host shows our icon
        bool destroying = false;  // destroy_window() asked for it
        // Kept inside the monitor's work area on every map (fit_to_work_area).
        Size minimum;              // the definition's minimum size
        bool keep_inside = false;  // the definition's preventOverflow
        bool centre = false;       // centred in the work area when first mapped
        bool placed = false;       // mapped at least once
    };

    // A tray icon in the form the desktop shows (tray_form.hpp): a StatusNotifierItem, the
    // XEmbed GtkStatusIcon, or none yet while the session bus has not answered.
    struct NativeTray {
        GtkBackend* owner = nullptr;
        TrayHandle handle{};
        TraySpec look;  // what the icon shows, in either form
        ObjectRef<GtkStatusIcon> icon;  // the XEmbed form (hidden while the item is shown)
        std::unique_ptr<StatusNotifierItem> item;  // the StatusNotifierItem form
        std::optional<unsigned> refused_by;  // the watcher (by generation) that refused the item
        MenuRef menu;  // may be empty; the XEmbed form's menu, and the item's where a host asks us to show it
    };

    // Entry points of the signal handlers.
    BackendHost* host() const override { return host_; }
    void engine_failed(const Error& why) override;
    void window_destroyed(NativeWindow& state);
    void window_mapped(NativeWindow& state);
    void tray_embedding_changed();
    void status_notifier_hosts_changed();
    void status_notifier_registered(TrayHandle handle, bool registered);
    // A host's activation or menu request on the item, as the click the core knows.
    void status_notifier_click(TrayHandle handle, TrayEvent::Button button, int x, int y);
    void tray_host_grace_ended();
    void network_changed(bool available);

private:
    // Runs `op` on the window's state; an unknown handle is an error.
    template <class F>
    auto with_window(WindowHandle handle, F op) -> std::invoke_result_t<F&, NativeWindow&> {
        auto it = windows_.find(handle);
        if (it == windows_.end()) return fail("the window no longer exists");
        return op(*it->second);
    }
    // A GTK request on the window that answers nothing.
    Result<void> on_window(WindowHandle handle, void (*op)(GtkWindow*));
    void apply_keep_above(NativeWindow& state);
    void fit_to_screen(NativeWindow& state);
    // The tray in the form the desktop shows now (gtk_tray.cpp).
    Result<void> place_tray(NativeTray& tray);
    // The XEmbed form (gtk_status_icon.cpp).
    Result<void> show_status_icon(NativeTray& tray);
    Result<void> set_status_icon_look(NativeTray& tray);
    void set_status_icon_aside(NativeTray& tray);
    void drop_status_icon(NativeTray& tray);
    bool status_icon_shown(const NativeTray& tray) const;
    bool status_icon_embedded(const NativeTray& tray) const;
    void popup_status_icon_menu(NativeTray& tray);
    // The StatusNotifierItem form (gtk_sni_tray.cpp).
    Result<void> show_status_notifier(NativeTray& tray);
    void popup_status_notifier_menu(NativeTray& tray);
    // No notification-area host (gtk_tray_host.cpp).
    void enter_no_tray_mode();
    void leave_no_tray_mode();
    bool any_tray_embedded() const;
    void arm_tray_host_timer();
    void disarm_tray_host_timer();
    // The system's network monitor (gtk_network.cpp).
    void watch_network();
    void unwatch_network();

    std::shared_ptr<TaskQueue> tasks_;
    WebEngine engine_;
    BackendHost* host_ = nullptr;
    UniqueHandle<GMainLoop*, &g_main_loop_unref> loop_;
    int exit_status_ = 0;

    std::uintptr_t last_handle_ = 0;
    std::map<WindowHandle, std::unique_ptr<NativeWindow>> windows_;
    std::map<TrayHandle, std::unique_ptr<NativeTray>> trays_;

    struct Timer;
    std::map<guint, Timer*> timers_;  // waiting post_after timers, by GLib source id
    bool timers_open_ = true;
    gulong network_handler_ = 0;
    bool network_available_ = true;

    std::unique_ptr<StatusNotifierWatch> sni_watch_;  // from the first tray icon on
    unsigned sni_serial_ = 0;                        // names each item anew

    guint tray_host_timer_ = 0;
    bool no_tray_host_ = false;  // hide() iconifies while this holds
    bool no_tray_host_reported_ = false;
};

}  // namespace webshell::gtk
