// GTK windows: creation from a definition, the native operations, the signals reported to the core.
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "gtk_backend.hpp"
#include "webkit_view.hpp"
#include "gtk_image.hpp"
#include "webkit_downloads.hpp"
#include "webkit_load_outcome.hpp"
#include "webshell/work_area.hpp"

namespace webshell::gtk {
namespace {

using NativeWindow = GtkBackend::NativeWindow;

// The core decides, and destroys the window itself when nobody cancels.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // `data` is the window's NativeWindow; the host may be unset, and the close request then goes
    // nowhere.
    auto* state = static_cast<NativeWindow*>(data);
    if (BackendHost* host = state->owner->host()) host->on_close_requested(state->handle);
    // TRUE stops GTK's own handling, which would destroy the window before the core has decided.
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    // The window's entry in windows_ owns this state, and window_destroyed() erases it, so `state`
    // must not be touched after the call.
    auto* state = static_cast<NativeWindow*>(data);
    state->owner->window_destroyed(*state);
}

// Keeps the iconified and maximized flags in step with what the window manager reports. Each flag
// is read only when its bit is in changed_mask, so a change of focus, for instance, alters
// neither. FALSE lets other handlers see the event.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* state = static_cast<NativeWindow*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        // A restored window must also lose `parked`, or leave_no_tray_mode() would later hide a
        // window the user has just brought back.
        state->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        // Restored by the user (from a taskbar, say): it is shown again.
        if (!state->iconified) state->parked = false;
    }
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
        state->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

// Runs on every map, so a window hidden and shown again is fitted to the screen again as well.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<NativeWindow*>(data);
    state->owner->window_mapped(*state);
    return FALSE;
}

// Sets a limit as soon as one of its sides is given and fills the other side with a value that
// does not restrict it. With only max_width = 800, the maximum becomes 800 x 32767 (SHRT_MAX);
// with only min_width = 400, the minimum becomes 400 x 0. With no limits the mask stays 0 and no
// hints are set.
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

double scale_of(const NativeWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

// GTK counts in logical pixels, the result is in device pixels: 800 x 600 at a scale factor of 2
// gives 1600 x 1200.
Size inner_size_of(const NativeWindow& w) {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return Size{width * scale_of(w), height * scale_of(w)};
}

// The window with its decorations; nothing before it is realised.
std::optional<GdkRectangle> frame_of(const NativeWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (!gdk) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

// The monitor the window is on; before it is placed, the one it will be placed on.
GdkMonitor* monitor_of(GtkWindow* window, const WindowConfig* config) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // A mapped window has its GdkWindow, so the lookup by window is possible only on this path.
    if (gtk_widget_get_mapped(GTK_WIDGET(window)))
        return gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window)));
    // Both coordinates are needed, the same condition under which create_window() moves the
    // window.
    if (config && config->x && config->y)
        return gdk_display_get_monitor_at_point(display, int(*config->x), int(*config->y));
    // Some displays name no primary monitor; the first one stands in. With no monitor at all the
    // result is null, which both callers check for.
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_monitor(display, 0);
}

// The monitor's area without panels and docks, in logical pixels of the whole desktop, so x and y
// need not be 0. `monitor` must not be null.
Rect work_area_of(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

}  // namespace

// Every step that can fail (icon, overflow setting, view) comes before the GTK window is made, so
// an error return leaves no window and no entry in windows_. After that the window is configured,
// connected to its signals, registered and only then shown.
Result<WindowHandle> GtkBackend::create_window(const WindowConfig& config, const Image& icon,
                                               const WebviewSetup& setup) {
    ObjectRef<GdkPixbuf> pixbuf;
    if (!icon.empty()) {
        auto made = pixbuf_from(icon);
        if (!made) return fail("the window icon is unusable: " + made.error().message);
        pixbuf = std::move(*made);
    }
    // The view is created with the handle, so the number is taken first. Tray icons draw from the
    // same counter; a failure below merely leaves a gap in the numbers.
    const auto handle = WindowHandle(++last_handle_);
    auto keep_inside = prevents_overflow(config);
    if (!keep_inside) return std::unexpected(keep_inside.error());
    auto view = engine_.create_view(config, setup, handle);
    if (!view) return std::unexpected(view.error());

    auto state = std::make_unique<NativeWindow>();
    state->owner = this;
    state->handle = handle;
    state->always_on_top = config.always_on_top;
    state->minimum = Size{config.min_width.value_or(0), config.min_height.value_or(0)};
    state->keep_inside = *keep_inside;
    // A complete position wins over centring. With `center` set and only x given, the window is
    // still centred, matching the choice between move and centre below.
    state->centre = config.center && !(config.x && config.y);
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    state->window = window;
    state->view = *view;

    // No larger than the monitor's work area from the start; the frame is known only
    // once the window manager has framed the window (fit_to_screen, on every map).
    Rect size{0, 0, config.width, config.height};
    // Only the width and height of `size` are used below, its zero origin is not. Without a
    // monitor the configured size stands.
    if (GdkMonitor* monitor = monitor_of(window, &config))
        size = fit_to_work_area(size, FrameInsets{}, work_area_of(monitor), state->minimum, false);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, int(size.width), int(size.height));
    apply_geometry(window, config);
    gtk_window_set_resizable(window, config.resizable);
    // GTK sizes a window that cannot be resized by its size request and not by the default size;
    // without this it would shrink to what its content asks for.
    if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(window), int(size.width), int(size.height));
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
    // Sticking, maximizing and fullscreen may be asked for before the window is shown: GTK
    // remembers them and applies them when it is mapped.
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (pixbuf) gtk_window_set_icon(window, pixbuf.get());

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));
    // Showing the window does not show its children, so the view needs its own call.
    gtk_widget_show(GTK_WIDGET(*view));

    // The signals get a plain pointer to the state. It stays valid when the unique_ptr moves into
    // windows_, because the object itself does not move, and until window_destroyed() erases the
    // entry.
    NativeWindow* raw = state.get();
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), raw);
    windows_.emplace(handle, std::move(state));

    // present() also asks for the focus, show() only maps the window. An invisible window stays
    // unmapped until show() is called for it.
    if (config.visible) {
        if (config.focus)
            gtk_window_present(window);
        else
            gtk_widget_show(GTK_WIDGET(window));
    }
    return handle;
}

// Does nothing for an unknown handle, so a second call for the same window is harmless.
void GtkBackend::destroy_window(WindowHandle handle) {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    // Must be set before the widget is destroyed: window_destroyed() reads it to tell a
    // destruction the core asked for from one it has to be told about.
    it->second->destroying = true;
    engine_.calls().end_open_calls(handle, "the window closed before the call was answered");
    // The signal runs inside this call, so `it` and the state behind it are gone when it returns.
    gtk_widget_destroy(GTK_WIDGET(it->second->window));  // "destroy" forgets it
}

Result<void> GtkBackend::load_url(WindowHandle handle, const std::string& url) {
    return with_window(handle, [&url](NativeWindow& w) -> Result<void> {
        load_own(w.view, url);
        return {};
    });
}

Result<void> GtkBackend::show_error_page(WindowHandle handle, const std::string& html, const std::string& failed_url) {
    return with_window(handle, [&](NativeWindow& w) -> Result<void> {
        show_alternate_page(w.view, html, failed_url);
        return {};
    });
}

void GtkBackend::window_destroyed(NativeWindow& state) {
    // The handle and the flag are copied first, because erasing the entry destroys `state`. The
    // host is called last, when the window is no longer in windows_.
    const WindowHandle handle = state.handle;
    const bool asked = state.destroying;
    windows_.erase(handle);
    if (!asked && host_) host_->on_window_destroyed(handle);
}

// Takes a plain function pointer, so GTK functions of the form void(GtkWindow*) can be passed as
// they are.
Result<void> GtkBackend::on_window(WindowHandle handle, void (*op)(GtkWindow*)) {
    return with_window(handle, [op](NativeWindow& w) -> Result<void> {
        op(w.window);
        return {};
    });
}

// Sends the stored wish to the window manager again. It runs on map, show and focus, as well as
// when the flag changes.
void GtkBackend::apply_keep_above(NativeWindow& state) { gtk_window_set_keep_above(state.window, state.always_on_top); }

void GtkBackend::window_mapped(NativeWindow& state) {
    apply_keep_above(state);
    fit_to_screen(state);
}

// Fits a mapped window into its monitor's work area, this time with the real frame. It measures
// client area and frame, computes the fitted rectangle, centres it on the first map if asked, and
// then requests only the size or position that differs.
void GtkBackend::fit_to_screen(NativeWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    GdkMonitor* monitor = gdk ? monitor_of(w.window, nullptr) : nullptr;
    if (!monitor) return;
    // The first map is used up here, before the return below: a window first mapped maximized or
    // fullscreen is not centred on a later map either.
    const bool first = !std::exchange(w.placed, true);
    // The window manager sets the geometry of a maximized or fullscreen window, so it is left
    // alone.
    if (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return;

    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    // The frame's thickness on the left, top, right and bottom. A client of 800 x 600 at (110,
    // 130) in a frame of 820 x 640 at (100, 100) gives 10, 30, 10 and 10. A client fitted to x =
    // 50 is then moved by asking for 40.
    const FrameInsets insets{double(x - frame.x), double(y - frame.y), double(frame.x + frame.width - x - width),
                             double(frame.y + frame.height - y - height)};
    const Rect area = work_area_of(monitor);
    const Rect client{double(x), double(y), double(width), double(height)};
    Rect fitted = fit_to_work_area(client, insets, area, w.minimum, w.keep_inside);
    // Centring follows the fitting, so that it works with the final size.
    if (first && w.centre) {
        fitted = centre_in_work_area(fitted, insets, area);
        // Centred once, when created: shown again, it stays where it was.
        gtk_window_set_position(w.window, GTK_WIN_POS_NONE);
    }

    if (fitted.width != client.width || fitted.height != client.height) {
        const int new_width = int(std::lround(fitted.width)), new_height = int(std::lround(fitted.height));
        // The size request made at creation would hold a fixed-size window at its old size, so it
        // has to change along with it.
        if (!gtk_window_get_resizable(w.window)) gtk_widget_set_size_request(GTK_WIDGET(w.window), new_width, new_height);
        gtk_window_resize(w.window, new_width, new_height);
    }
    // The frame's top-left corner is what a move places.
    if (fitted.x != client.x || fitted.y != client.y)
        gtk_window_move(w.window, int(std::lround(fitted.x - insets.left)), int(std::lround(fitted.y - insets.top)));
}

// With a tray host a minimised window still counts as visible. Without one, `iconified` alone
// makes it count as hidden, even if the user minimised it.
Result<bool> GtkBackend::is_visible(WindowHandle handle) {
    return with_window(handle, [this](NativeWindow& w) -> Result<bool> {
        if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) return false;
        // Without a tray host hiding iconifies; such a window counts as hidden.
        return !(no_tray_host_ && (w.parked || w.iconified));
    });
}

Result<void> GtkBackend::show(WindowHandle handle) {
    return with_window(handle, [this](NativeWindow& w) -> Result<void> {
        // Both flags go first, so a later change of tray mode neither parks this window again nor
        // hides it.
        w.hidden = false;
        w.parked = false;
        // An unmapped window is included, since GTK remembers an iconify request made before
        // mapping and would bring the window up minimised.
        if (w.iconified || !gtk_widget_get_visible(GTK_WIDGET(w.window))) gtk_window_deiconify(w.window);
        // The window manager reports the change later, but the window counts as shown
        // now: the core asks whether it is visible before it gives it the focus.
        w.iconified = false;
        gtk_widget_show(GTK_WIDGET(w.window));
        apply_keep_above(w);
        return {};
    });
}

Result<void> GtkBackend::hide(WindowHandle handle) {
    return with_window(handle, [this](NativeWindow& w) -> Result<void> {
        // Recorded with or without a tray host: enter_no_tray_mode() looks for this flag to find
        // windows that would be out of reach.
        w.hidden = true;
        if (no_tray_host_) {
            // Nothing would bring a hidden window back: keep it reachable from the taskbar.
            if (gtk_widget_get_visible(GTK_WIDGET(w.window))) {
                // Marks the window as minimised in place of hiding, so that leave_no_tray_mode()
                // can really hide it once a tray host appears. A window that is not visible is
                // left as it is.
                w.parked = true;
                gtk_window_iconify(w.window);
            }
            return {};
        }
        gtk_widget_hide(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> GtkBackend::set_focus(WindowHandle handle) {
    return with_window(handle, [this](NativeWindow& w) -> Result<void> {
        // The triggering event's time (a tray click) lets the window manager grant the focus.
        gtk_window_present_with_time(w.window, gtk_get_current_event_time());
        apply_keep_above(w);
        return {};
    });
}

Result<bool> GtkBackend::is_focused(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<bool> { return gtk_window_is_active(w.window) != FALSE; });
}

// Answers from the stored wish, not from what the window manager made of it.
Result<bool> GtkBackend::is_always_on_top(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<bool> { return w.always_on_top; });
}

Result<void> GtkBackend::set_always_on_top(WindowHandle handle, bool on) {
    return with_window(handle, [this, on](NativeWindow& w) -> Result<void> {
        // Stored first, because apply_keep_above() reads the flag.
        w.always_on_top = on;
        apply_keep_above(w);
        return {};
    });
}

// Minimising this way does not set `parked`, so the return of a tray host does not hide the
// window. is_minimized() follows once the window manager has reported the change.
Result<void> GtkBackend::minimize(WindowHandle handle) { return on_window(handle, gtk_window_iconify); }
Result<void> GtkBackend::maximize(WindowHandle handle) { return on_window(handle, gtk_window_maximize); }
Result<void> GtkBackend::unmaximize(WindowHandle handle) { return on_window(handle, gtk_window_unmaximize); }

Result<bool> GtkBackend::is_minimized(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<bool> { return w.iconified; });
}

Result<bool> GtkBackend::is_maximized(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<bool> {
        return w.maximized || gtk_window_is_maximized(w.window);
    });
}

// Takes logical pixels and cuts fractions off (800.7 becomes 800), while inner_size() answers in
// device pixels.
Result<void> GtkBackend::set_size(WindowHandle handle, Size logical) {
    return with_window(handle, [logical](NativeWindow& w) -> Result<void> {
        gtk_window_resize(w.window, int(logical.width), int(logical.height));  // the size hints still hold
        return {};
    });
}

// Logical pixels here too: at a scale factor of 2, a window placed at (100, 50) is reported by
// outer_position() as (200, 100).
Result<void> GtkBackend::set_position(WindowHandle handle, Position logical) {
    return with_window(handle, [logical](NativeWindow& w) -> Result<void> {
        gtk_window_move(w.window, int(logical.x), int(logical.y));
        return {};
    });
}

Result<Size> GtkBackend::inner_size(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<Size> { return inner_size_of(w); });
}

Result<Size> GtkBackend::outer_size(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<Size> {
        const auto frame = frame_of(w);
        if (!frame) return inner_size_of(w);  // not realised yet: no frame
        return Size{frame->width * scale_of(w), frame->height * scale_of(w)};
    });
}

Result<Position> GtkBackend::outer_position(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<Position> {
        if (const auto frame = frame_of(w)) return Position{frame->x * scale_of(w), frame->y * scale_of(w)};
        // Before the window is realised there is no frame to measure, so GTK's own idea of the
        // position is used.
        int x = 0, y = 0;
        gtk_window_get_position(w.window, &x, &y);
        return Position{x * scale_of(w), y * scale_of(w)};
    });
}

Result<double> GtkBackend::scale_factor(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<double> { return scale_of(w); });
}

Result<std::string> GtkBackend::title(WindowHandle handle) {
    return with_window(handle, [](NativeWindow& w) -> Result<std::string> {
        // GTK returns null for a window without a title, and a std::string must not be built from
        // null.
        const char* text = gtk_window_get_title(w.window);
        return std::string(text ? text : "");
    });
}

}  // namespace webshell::gtk
