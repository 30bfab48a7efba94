// One tray icon as a StatusNotifierItem: its own bus connection and name, the item and its menu exported, registered with the watcher.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "gtk_dbusmenu.hpp"
#include "gtk_owned.hpp"
#include "sni_pixmap.hpp"
#include "webshell/backend.hpp"

namespace webshell::gtk {

class StatusNotifierItem {
public:
    struct Events {
        // A host's primary activation and its request for the menu (screen position).
        std::function<void(int x, int y)> activate;
        std::function<void(int x, int y)> context_menu;
        std::function<void(const std::string& item_id)> menu_item;
        // Whether the watcher took the item (false: refused, or the name was lost).
        std::function<void(bool)> registered;
    };

    // Connects to the session bus at `address`, exports the item under the name
    // org.kde.StatusNotifierItem-PID-`serial` and asks the watcher to register it; the
    // answer comes through events.registered. Each item has its own connection, so that
    // closing it takes the item off every host (the protocol has no unregistration).
    static Result<std::unique_ptr<StatusNotifierItem>> create(const std::string& address, unsigned serial,
                                                              const TraySpec& desc, Events events);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The new look, tooltip and menu; hosts are told what changed.
    Result<void> set_look(const TraySpec& desc);
    bool registered() const { return registered_; }
    const std::string& bus_name() const { return name_; }

private:
    explicit StatusNotifierItem(Events events) : events_(std::move(events)) {}
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
    static void on_name_lost(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
    Result<void> take_look(const TraySpec& desc);  // what the properties answer from now on
    void emit(const char* signal, GVariant* args = nullptr);

    Events events_;
    ObjectRef<GDBusConnection> bus_;
    ObjectRef<GCancellable> cancel_;
    std::unique_ptr<DbusMenuExporter> menu_;
    guint registration_ = 0;
    guint name_owner_ = 0;
    std::string name_;
    bool registered_ = false;
    bool reported_ = false;  // events.registered was called

    // What the properties answer.
    std::string id_;
    std::string title_;
    std::string tooltip_;
    std::string icon_name_;
    SniPixmap pixmap_;
};

}  // namespace webshell::gtk
