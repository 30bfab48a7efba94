// Without a notification-area host to show our icon, hiding a window iconifies it so that it stays reachable.
#include <cstdio>

#include "gtk_backend.hpp"
#include "webshell/log.hpp"

namespace webshell::gtk {
namespace {

// How long a notification-area host gets to take a new icon before hiding stops
// being safe.
constexpr guint kTrayHostGraceSeconds = 3;

}  // namespace

void GtkBackend::arm_tray_host_timer() {
    disarm_tray_host_timer();
    tray_host_timer_ = g_timeout_add_seconds(
        kTrayHostGraceSeconds,
        [](gpointer self) {
            static_cast<GtkBackend*>(self)->tray_host_grace_ended();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkBackend::disarm_tray_host_timer() {
    if (tray_host_timer_) g_source_remove(tray_host_timer_);
    tray_host_timer_ = 0;
}

void GtkBackend::tray_host_grace_ended() {
    tray_host_timer_ = 0;
    if (!trays_.empty() && !any_tray_embedded()) enter_no_tray_mode();
}

void GtkBackend::tray_embedding_changed() {
    if (any_tray_embedded()) {
        disarm_tray_host_timer();
        if (no_tray_host_) leave_no_tray_mode();
    } else if (!no_tray_host_) {
        arm_tray_host_timer();  // the host went away: give it a moment to come back
    }
}

void GtkBackend::enter_no_tray_mode() {
    no_tray_host_ = true;
    if (!no_tray_host_reported_) {
        no_tray_host_reported_ = true;
        log::say(log::Level::Warning,
                 "no notification area shows the tray icon: hiding a window minimises it instead, "
                 "so it stays reachable from the taskbar");
    }
    // Windows hidden already (a start at login) would be out of reach.
    for (auto& [_, w] : windows_)
        if (w->hidden && !gtk_widget_get_visible(GTK_WIDGET(w->window))) {
            w->parked = true;
            gtk_window_iconify(w->window);
            gtk_widget_show(GTK_WIDGET(w->window));
        }
}

void GtkBackend::leave_no_tray_mode() {
    no_tray_host_ = false;
    for (auto& [_, w] : windows_)
        if (w->parked) {
            w->parked = false;
            gtk_widget_hide(GTK_WIDGET(w->window));
        }
}

}  // namespace webshell::gtk
