// The system's network monitor: the core hears when the network is reachable again.
#include <gio/gio.h>

#include "gtk_backend.hpp"

namespace webshell::gtk {
namespace {

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    static_cast<GtkBackend*>(self)->network_changed(available != FALSE);
}

}  // namespace

void GtkBackend::watch_network() {
    if (network_handler_) return;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    network_available_ = g_network_monitor_get_network_available(monitor) != FALSE;
    network_handler_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GtkBackend::unwatch_network() {
    if (!network_handler_) return;
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
    network_handler_ = 0;
}

void GtkBackend::network_changed(bool available) {
    // The monitor reports every change of routes; only a way back out counts.
    const bool back = available && !network_available_;
    network_available_ = available;
    if (back && host_) host_->on_network_available();
}

}  // namespace webshell::gtk
