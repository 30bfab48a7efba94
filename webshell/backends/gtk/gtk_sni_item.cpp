// One tray icon as a StatusNotifierItem: its own bus connection and name, the item and its menu exported, registered with the watcher.
#include "gtk_sni_item.hpp"

#include <cstring>

#include <gtk/gtk.h>
#include <unistd.h>

namespace webshell::gtk {
namespace {

// Puts one tray icon on the session bus as an object that hosts read and call. create() opens a
// private connection, exports the item and its menu, then claims a bus name; later events arrive
// as GLib callbacks that carry the raw item pointer. Gaining the name sends the registration call
// to the watcher, and its outcome or the loss of the name goes out through events.registered.
// take_look stores what on_get_property answers later, and emit tells hosts to read it again.
// Since handlers may destroy the item, callbacks copy them first and touch no member afterwards.
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// A watcher that does not answer within this is taken to have refused the item.
constexpr int kRegisterTimeoutMs = 5000;

// GDBus checks incoming calls against this description before the vtable runs, so on_call and
// on_get_property see only what is declared here. A new property or method needs an entry both
// here and in its handler, with matching types.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process, because the returned interface info points
    // into this node.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, kInterface) : nullptr;
}

// Gives a floating variant. A null pixmap yields an empty array, which still has the declared type
// because the builder is opened with it.
GVariant* pixmaps_variant(const SniPixmap* pixmap) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (pixmap)
        g_variant_builder_add(&b, "(ii@ay)", pixmap->width, pixmap->height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap->argb.data(),
                                                        pixmap->argb.size(), 1));
    return g_variant_builder_end(&b);
}

// Consumes the error: the text is copied out before the free, and the caller's own pointer dangles
// afterwards, so it must not be used again.
std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown";
    g_clear_error(&error);
    return text;
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(const std::string& address, unsigned serial,
                                                                       const TraySpec& desc, Events events) {
    GDBusInterfaceInfo* info = interface_info();
    if (!info) return fail("the tray item's bus interface description does not parse");
    // Held by a unique_ptr from the start, so that each early return below runs the destructor,
    // which checks every resource before releasing it.
    std::unique_ptr<StatusNotifierItem> self(new StatusNotifierItem(std::move(events)));
    // Done before connecting, so an unusable image fails without touching the bus.
    if (auto r = self->take_look(desc); !r) return std::unexpected(r.error());

    GError* error = nullptr;
    // Blocks until connected. The connection is private, unlike the shared one from
    // g_bus_get_sync, so the destructor can close it without cutting off other users of the bus.
    self->bus_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!self->bus_) return fail("cannot connect to the session bus: " + error_text(error));
    self->cancel_.reset(g_cancellable_new());

    static const GDBusInterfaceVTable vtable{&StatusNotifierItem::on_call, &StatusNotifierItem::on_get_property,
                                             nullptr, {}};
    // The item is passed as a bare pointer. It stays valid when the unique_ptr is moved to the
    // caller, and the destructor unregisters the object.
    self->registration_ =
        g_dbus_connection_register_object(self->bus_.get(), kItemPath, info, &vtable, self.get(), nullptr, &error);
    if (!self->registration_) return fail("the tray item cannot be exported: " + error_text(error));
    StatusNotifierItem* raw = self.get();
    auto menu = DbusMenuExporter::create(self->bus_.get(), kMenuPath, [raw](const std::string& item_id) {
        auto handler = raw->events_.menu_item;  // a copy: it may remove the item
        if (handler) handler(item_id);
    });
    if (!menu) return std::unexpected(menu.error());
    self->menu_ = std::move(*menu);
    self->menu_->set_menu(desc.menu);

    // With PID 4242 and serial 3 the name ends in "-4242-3". The caller must give each live item
    // of the process its own serial.
    self->name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(serial);
    // Claimed last, since gaining the name leads to registration and hosts may then read the item
    // and its menu at once. Without queueing, a name that is already taken ends in on_name_lost
    // instead of waiting.
    self->name_owner_ = g_bus_own_name_on_connection(self->bus_.get(), self->name_.c_str(),
                                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                     &StatusNotifierItem::on_name_acquired,
                                                     &StatusNotifierItem::on_name_lost, self.get(), nullptr);
    return self;
}

StatusNotifierItem::~StatusNotifierItem() {
    // Cancelling makes a pending registration finish as cancelled, which is how on_registered
    // knows not to touch the freed item.
    if (cancel_) g_cancellable_cancel(cancel_.get());
    if (name_owner_) g_bus_unown_name(name_owner_);
    // The menu was exported on this connection, so it goes before the connection is closed.
    menu_.reset();
    if (bus_) {
        if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
        // Closing drops the name at once, and with it the item on every host.
        g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
    }
}

Result<void> StatusNotifierItem::take_look(const TraySpec& desc) {
    auto pixmap = sni_pixmap_from(desc.icon);
    // The image is the one step that can fail and it comes before any assignment, so a failure
    // leaves the old look whole.
    if (!pixmap) return fail("the tray image is unusable: " + pixmap.error().message);
    pixmap_ = std::move(*pixmap);
    id_ = desc.app_id.empty() ? desc.id : desc.app_id;
    // With no title and the tooltip "3 new" the title is "3 new"; with neither it is the id. A
    // title that is present but empty stays empty.
    title_ = desc.title ? *desc.title : desc.tooltip ? *desc.tooltip : id_;
    tooltip_ = desc.tooltip.value_or("");
    // A themed icon of the application's name where the package installed one; the
    // pixmap stays for hosts that find no such icon.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    icon_name_ = theme && gtk_icon_theme_has_icon(theme, id_.c_str()) ? id_ : "";
    return {};
}

Result<void> StatusNotifierItem::set_look(const TraySpec& desc) {
    // The new values must be stored before the signals below, which carry no data and only prompt
    // hosts to read the properties again.
    if (auto r = take_look(desc); !r) return r;
    menu_->set_menu(desc.menu);
    emit("NewIcon");
    emit("NewToolTip");
    emit("NewTitle");
    return {};
}

void StatusNotifierItem::emit(const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kInterface, signal, args, nullptr);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Auto-start is off, so a missing watcher makes the call fail, and on_registered then reports
    // false.
    g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", g_variant_new("(s)", name),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, self->cancel_.get(),
                           &StatusNotifierItem::on_registered, self);
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A loss is reported if the item was registered or nothing was reported yet. After a refusal,
    // registered_ is false and reported_ true, so a later loss stays silent.
    const bool was = self->registered_ || !self->reported_;
    self->registered_ = false;
    self->reported_ = true;
    auto handler = self->events_.registered;  // a copy: it may remove the item
    if (was && handler) handler(false);
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    // Must come before data is used: on cancellation the pointer may refer to a destroyed item.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the item is gone
    }
    auto* self = static_cast<StatusNotifierItem*>(data);
    // The reply is already released here; only whether there was one still counts. A refusal, a
    // timeout and a missing watcher all come out as false.
    self->registered_ = reply != nullptr;
    self->reported_ = true;
    if (error) g_error_free(error);
    auto handler = self->events_.registered;  // a copy: it may remove the item
    if (handler) handler(self->registered_);
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    gint32 x = 0, y = 0;
    if (std::strcmp(method, "Activate") == 0 || std::strcmp(method, "ContextMenu") == 0) {
        g_variant_get(params, "(ii)", &x, &y);
        // Only two names reach this point, so the first letter tells Activate from ContextMenu.
        const bool activate = method[0] == 'A';
        // Answered before the handler runs, because the handler may destroy the item and close its
        // connection. This call also gives up the invocation, so each branch makes exactly one
        // such call.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The handler may remove the icon and this item with it: a copy, and nothing of
        // the item after.
        auto handler = activate ? self->events_.activate : self->events_.context_menu;
        if (handler) handler(x, y);
    } else if (std::strcmp(method, "SecondaryActivate") == 0 || std::strcmp(method, "Scroll") == 0) {
        // A middle click and the wheel mean nothing to the icon.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// Returns a new variant for GDBus to take over, or null with the error set. Each type must match
// the one declared in kIntrospection.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("Category")) return g_variant_new_string("ApplicationStatus");
    if (is("Id")) return g_variant_new_string(self->id_.c_str());
    if (is("Title")) return g_variant_new_string(self->title_.c_str());
    if (is("Status")) return g_variant_new_string("Active");
    if (is("WindowId")) return g_variant_new_int32(0);
    if (is("IconThemePath")) return g_variant_new_string("");
    if (is("Menu")) return g_variant_new_object_path(kMenuPath);
    // False tells hosts that a primary click should call Activate rather than just open the menu.
    if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (is("IconName")) return g_variant_new_string(self->icon_name_.c_str());
    if (is("IconPixmap")) return pixmaps_variant(&self->pixmap_);
    if (is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName")) return g_variant_new_string("");
    if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return pixmaps_variant(nullptr);
    // The four parts are icon name, icon pixmaps, title and description. The tooltip text goes
    // into the title slot, and the rest stays empty.
    if (is("ToolTip"))
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant(nullptr), self->tooltip_.c_str(), "");
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace webshell::gtk
