#include <algorithm>
#include <climits>

#include "gtk_backend.hpp"
#include "gtk_image.hpp"

namespace webshell::gtk {
namespace {

using WindowState = GtkBackend::WindowState;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    BackendHost* host = state->owner->host();
    if (!host) return FALSE;
    const std::string label = state->label;  // listeners may destroy the window
    return host->on_close_requested(label) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    state->owner->forget_window(state);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        state->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        // Restored by the user (from a taskbar, say): it is shown again.
        if (!state->iconified) state->parked = false;
    }
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
        state->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    state->owner->window_mapped(*state);
    return FALSE;
}

void apply_geometry(GtkWindow* window, const WindowConfig& config) {
    GdkGeometry geometry{};
    int mask = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = int(config.min_width.value_or(0));
        geometry.min_height = int(config.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = config.max_width ? int(*config.max_width) : SHRT_MAX;
        geometry.max_height = config.max_height ? int(*config.max_height) : SHRT_MAX;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(mask));
}

}  // namespace

Result<GtkBackend::WindowState*> GtkBackend::find(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    return it->second.get();
}

Result<void> GtkBackend::create_window(const WindowConfig& config, const Image& icon, const WebviewSetup& setup) {
    if (windows_.count(config.label)) return fail("a window labelled " + config.label + " already exists");
    GdkPixbuf* pixbuf = nullptr;
    if (!icon.empty()) {
        auto made = pixbuf_from(icon);
        if (!made) return fail("the window icon is unusable: " + made.error().message);
        pixbuf = *made;
    }
    auto view = engine_.create_view(config, setup);
    if (!view) {
        if (pixbuf) g_object_unref(pixbuf);
        return std::unexpected(view.error());
    }

    auto state = std::make_unique<WindowState>();
    state->owner = this;
    state->label = config.label;
    state->config = config;
    state->always_on_top = config.always_on_top;
    state->view = *view;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    state->window = window;

    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, int(config.width), int(config.height));
    apply_geometry(window, config);
    gtk_window_set_resizable(window, config.resizable);
    if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(window), int(config.width), int(config.height));
    if (config.x && config.y)
        gtk_window_move(window, int(*config.x), int(*config.y));
    else if (config.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_focus_on_map(window, config.focus);
    gtk_window_set_accept_focus(window, config.focusable);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (pixbuf) {
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));
    gtk_widget_show(GTK_WIDGET(*view));

    WindowState* raw = state.get();
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), raw);
    windows_.emplace(config.label, std::move(state));

    if (config.visible) {
        if (config.focus)
            gtk_window_present(window);
        else
            gtk_widget_show(GTK_WIDGET(window));
    }
    return {};
}

void GtkBackend::forget_window(WindowState* state) {
    auto it = windows_.find(state->label);
    if (it != windows_.end() && it->second.get() == state) windows_.erase(it);
}

Result<void> GtkBackend::destroy_window(std::string_view label) {
    auto found = find(label);
    if (!found) return std::unexpected(found.error());
    gtk_widget_destroy(GTK_WIDGET((*found)->window));  // "destroy" forgets it
    return {};
}

std::vector<std::string> GtkBackend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

std::vector<std::string> GtkBackend::webview_labels(std::string_view window_label) const {
    // One web view per window, labelled like it.
    if (!windows_.count(window_label)) return {};
    return {std::string(window_label)};
}

std::optional<std::string> GtkBackend::webview_window(std::string_view webview_label) const {
    if (!windows_.count(webview_label)) return std::nullopt;
    return std::string(webview_label);
}

std::optional<ViewLabels> GtkBackend::labels_of(WebKitWebView* view) const {
    for (const auto& [label, state] : windows_)
        if (state->view == view) return ViewLabels{label, label};
    return std::nullopt;
}

void GtkBackend::apply_keep_above(WindowState& state) { gtk_window_set_keep_above(state.window, state.always_on_top); }

void GtkBackend::window_mapped(WindowState& state) { apply_keep_above(state); }

#define WEBSHELL_FIND_WINDOW                                   \
    auto found = find(label);                                  \
    if (!found) return std::unexpected(found.error());         \
    WindowState& w = **found;

Result<bool> GtkBackend::is_visible(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) return false;
    // Without a tray host hiding iconifies; such a window counts as hidden.
    return !(no_tray_host_ && (w.parked || w.iconified));
}

Result<void> GtkBackend::show(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    w.hidden = false;
    w.parked = false;
    if (w.iconified || !gtk_widget_get_visible(GTK_WIDGET(w.window))) gtk_window_deiconify(w.window);
    gtk_widget_show(GTK_WIDGET(w.window));
    apply_keep_above(w);
    return {};
}

Result<void> GtkBackend::hide(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    w.hidden = true;
    if (no_tray_host_) {
        // Nothing would bring a hidden window back: keep it reachable from the taskbar.
        if (gtk_widget_get_visible(GTK_WIDGET(w.window))) {
            w.parked = true;
            gtk_window_iconify(w.window);
        }
        return {};
    }
    gtk_widget_hide(GTK_WIDGET(w.window));
    return {};
}

Result<void> GtkBackend::set_focus(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    if (!gtk_widget_get_visible(GTK_WIDGET(w.window)) || w.parked)
        return fail("window " + std::string(label) + " is hidden and cannot take the focus");
    // The triggering event's time (a tray click) lets the window manager grant the focus.
    gtk_window_present_with_time(w.window, gtk_get_current_event_time());
    apply_keep_above(w);
    return {};
}

Result<bool> GtkBackend::is_focused(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    return gtk_window_is_active(w.window) != FALSE;
}

Result<bool> GtkBackend::is_always_on_top(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    return w.always_on_top;
}

Result<void> GtkBackend::set_always_on_top(std::string_view label, bool on) {
    WEBSHELL_FIND_WINDOW
    w.always_on_top = on;
    apply_keep_above(w);
    return {};
}

Result<void> GtkBackend::minimize(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    gtk_window_iconify(w.window);
    return {};
}

Result<void> GtkBackend::maximize(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    if (!w.config.maximizable) return fail("window " + std::string(label) + " cannot be maximised");
    gtk_window_maximize(w.window);
    return {};
}

Result<void> GtkBackend::unmaximize(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    gtk_window_unmaximize(w.window);
    return {};
}

Result<bool> GtkBackend::is_minimized(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    return w.iconified;
}

Result<bool> GtkBackend::is_maximized(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    return w.maximized || gtk_window_is_maximized(w.window);
}

Result<void> GtkBackend::set_size(std::string_view label, Size logical) {
    WEBSHELL_FIND_WINDOW
    if (!(logical.width >= 1 && logical.height >= 1)) return fail("a window size must be at least 1 x 1");
    gtk_window_resize(w.window, int(logical.width), int(logical.height));  // the size hints still hold
    return {};
}

Result<void> GtkBackend::set_position(std::string_view label, Position logical) {
    WEBSHELL_FIND_WINDOW
    gtk_window_move(w.window, int(logical.x), int(logical.y));
    return {};
}

Result<Size> GtkBackend::inner_size(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    return Size{width * scale, height * scale};
}

Result<Size> GtkBackend::outer_size(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return Size{frame.width * scale, frame.height * scale};
    }
    return inner_size(label);
}

Result<Position> GtkBackend::outer_position(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return Position{frame.x * scale, frame.y * scale};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w.window, &x, &y);
    return Position{x * scale, y * scale};
}

Result<double> GtkBackend::scale_factor(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    return double(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
}

Result<std::string> GtkBackend::title(std::string_view label) {
    WEBSHELL_FIND_WINDOW
    const char* text = gtk_window_get_title(w.window);
    return std::string(text ? text : "");
}
#undef WEBSHELL_FIND_WINDOW

}  // namespace webshell::gtk
