// Whether a StatusNotifierItem host is on the session bus: the watcher's name and its host signals, followed for as long as the backend lives.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "gtk_owned.hpp"
#include "tray_form.hpp"

namespace webshell::gtk {

class StatusNotifierWatch {
public:
    // `changed` runs on the UI thread whenever hosts() changes.
    explicit StatusNotifierWatch(std::function<void()> changed);
    ~StatusNotifierWatch();
    StatusNotifierWatch(const StatusNotifierWatch&) = delete;
    StatusNotifierWatch& operator=(const StatusNotifierWatch&) = delete;

    const StatusNotifierHosts& hosts() const { return hosts_; }
    // The session bus's address, where there is one.
    const std::string& address() const { return address_; }
    // Counts each change of watcher, so that an item refused by one watcher is offered
    // to the next.
    unsigned watcher_generation() const { return generation_; }

private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void on_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer self);
    static void on_host_property(GObject*, GAsyncResult* result, gpointer self);
    void ask_for_host();
    void set(bool watcher, bool host);

    std::function<void()> changed_;
    StatusNotifierHosts hosts_;
    std::string address_;
    unsigned generation_ = 0;
    ObjectRef<GCancellable> cancel_;
    ObjectRef<GDBusConnection> bus_;
    guint watch_ = 0;
    guint signal_registered_ = 0;
    guint signal_unregistered_ = 0;
};

// The session bus's address from the environment, or the user's runtime folder's bus;
// nothing where neither names one. No bus is ever started for the tray's sake.
std::optional<std::string> session_bus_address();

}  // namespace webshell::gtk
