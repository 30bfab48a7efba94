// Native menus: a tray icon's menu built from its description; item activations reported to the core.
#include "gtk_menu.hpp"

#include "gtk_backend.hpp"

namespace webshell::gtk {
namespace {

constexpr const char* kItemIdKey = "webshell-menu-item-id";

void on_item_activate(GtkMenuItem* item, gpointer backend) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    BackendHost* host = static_cast<GtkBackend*>(backend)->host();
    if (id && host) host->on_menu_event(id);
}

}  // namespace

void destroy_menu(GtkWidget* menu) {
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

MenuRef build_menu(const MenuSpec& desc, GtkBackend& backend) {
    MenuRef menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    for (const auto& item : desc.items) {
        GtkWidget* widget;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            // Plain labels: no mnemonic parsing, so "_" shows as written.
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), &backend);
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
    }
    return menu;
}

// Menus are built in one piece when an icon takes them; the steps have nothing native to do.
Result<void> GtkBackend::create_menu_item(const MenuItemSpec&) { return {}; }
Result<void> GtkBackend::create_menu(std::string_view) { return {}; }
Result<void> GtkBackend::menu_append(std::string_view, const MenuItemSpec&) { return {}; }

}  // namespace webshell::gtk
