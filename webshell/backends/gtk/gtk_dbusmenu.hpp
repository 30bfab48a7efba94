// A tray menu exported on the session bus as com.canonical.dbusmenu, for StatusNotifierItem hosts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "dbusmenu_layout.hpp"
#include "webshell/error.hpp"

namespace webshell::gtk {

class DbusMenuExporter {
public:
    // `clicked` gets the description's id of the item a host activated. It may destroy
    // this exporter.
    using Clicked = std::function<void(const std::string& item_id)>;

    // Exports an empty menu at `path` on `bus`.
    static Result<std::unique_ptr<DbusMenuExporter>> create(GDBusConnection* bus, const char* path, Clicked clicked);
    ~DbusMenuExporter();
    DbusMenuExporter(const DbusMenuExporter&) = delete;
    DbusMenuExporter& operator=(const DbusMenuExporter&) = delete;

    // The menu's items from now on (none without a menu); hosts are told the layout changed.
    void set_menu(const std::optional<MenuSpec>& menu);

private:
    DbusMenuExporter(GDBusConnection* bus, Clicked clicked);
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer self);
    GVariant* item_variant(std::int32_t id, const DbusMenuProperties& props, const char* const* names,
                           bool with_children, std::int32_t depth) const;

    GDBusConnection* bus_;  // borrowed: the owner keeps it open longer than this
    Clicked clicked_;
    guint registration_ = 0;
    std::string path_;
    DbusMenuLayout layout_;
    std::int32_t next_id_ = 1;
};

}  // namespace webshell::gtk
