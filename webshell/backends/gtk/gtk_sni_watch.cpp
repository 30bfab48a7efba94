// Whether a StatusNotifierItem host is on the session bus: the watcher's name and its host signals, followed for as long as the backend lives.
#include "gtk_sni_watch.hpp"

#include <glib/gstdio.h>
#include <sys/stat.h>

namespace webshell::gtk {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

}  // namespace

std::optional<std::string> session_bus_address() {
    const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env) return std::string(env);
    // GLib would otherwise start a bus through dbus-launch: a desktop whose host shows
    // tray items always has its bus running already.
    GText path(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    GStatBuf st;
    if (g_stat(path.get(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        GText escaped(g_dbus_address_escape_value(path.get()));
        return "unix:path=" + std::string(escaped.get());
    }
    return std::nullopt;
}

StatusNotifierWatch::StatusNotifierWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    auto address = session_bus_address();
    if (!address) return;  // hosts_.bus stays false: the XEmbed icon, decided at once
    address_ = *address;
    hosts_.bus = true;
    cancel_.reset(g_cancellable_new());
    g_dbus_connection_new_for_address(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_.get(), &StatusNotifierWatch::on_bus, this);
}

StatusNotifierWatch::~StatusNotifierWatch() {
    if (cancel_) g_cancellable_cancel(cancel_.get());
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
        if (signal_registered_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_registered_);
        if (signal_unregistered_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_unregistered_);
        g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
    }
}

void StatusNotifierWatch::on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<StatusNotifierWatch*>(data);
    if (!bus) {
        g_clear_error(&error);
        self->set(false, false);  // a bus that cannot be reached shows no items either
        return;
    }
    self->bus_.reset(bus);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Hosts announce themselves to the watcher; its signals say when one comes or goes.
    self->signal_registered_ = g_dbus_connection_signal_subscribe(
        bus, kWatcher, kWatcher, "StatusNotifierHostRegistered", kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &StatusNotifierWatch::on_host_signal, self, nullptr);
    self->signal_unregistered_ = g_dbus_connection_signal_subscribe(
        bus, kWatcher, kWatcher, "StatusNotifierHostUnregistered", kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &StatusNotifierWatch::on_host_signal, self, nullptr);
    self->watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &StatusNotifierWatch::on_appeared,
                                                  &StatusNotifierWatch::on_vanished, self, nullptr);
}

void StatusNotifierWatch::on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierWatch*>(data);
    ++self->generation_;
    self->ask_for_host();
}

void StatusNotifierWatch::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierWatch*>(data);
    ++self->generation_;
    self->set(false, false);
}

void StatusNotifierWatch::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant*, gpointer data) {
    // An unregistered host may not have been the last one: ask again either way.
    static_cast<StatusNotifierWatch*>(data)->ask_for_host();
}

void StatusNotifierWatch::ask_for_host() {
    g_dbus_connection_call(bus_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_.get(),
                           &StatusNotifierWatch::on_host_property, this);
}

void StatusNotifierWatch::on_host_property(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<StatusNotifierWatch*>(data);
    bool host = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    // A watcher that cannot say counts as one without a host.
    self->set(reply != nullptr, host);
}

void StatusNotifierWatch::set(bool watcher, bool host) {
    const StatusNotifierHosts before = hosts_;
    hosts_.settled = true;
    hosts_.watcher = watcher;
    hosts_.host_registered = host;
    if (before.settled != hosts_.settled || before.watcher != watcher || before.host_registered != host) changed_();
}

}  // namespace webshell::gtk
