// A tray menu exported on the session bus as com.canonical.dbusmenu, for StatusNotifierItem hosts.
#include "gtk_dbusmenu.hpp"

#include <cstring>
#include <vector>

#include "gtk_owned.hpp"

namespace webshell::gtk {
namespace {

// Serves a tray menu to hosts over D-Bus and turns their click events into calls of one callback.
// create() registers the object and routes method calls to on_call and property reads to
// on_get_property. set_menu() replaces the layout that on_call answers from, then broadcasts that
// it changed. Replies are built from that layout by item_variant and properties_variant, where id
// 0 stands for the root and every other id must be found among the current items. A click is
// answered on the bus before the callback runs, because the callback may destroy the exporter.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks the arguments of an incoming call against these signatures before on_call runs, so
// the g_variant_get formats there rely on them. Change a signature and its format string together.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process: the returned interface description belongs to
// the node, so freeing the node would leave registrations with a dangling pointer. Null when the
// XML does not parse, which create() reports.
GDBusInterfaceInfo* interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, kInterface) : nullptr;
}

// Returns a floating reference, which the builder or tuple it is placed in takes over; callers
// must not unref it.
GVariant* value_variant(const DbusMenuValue& value) {
    if (auto b = std::get_if<bool>(&value)) return g_variant_new_boolean(*b);
    if (auto i = std::get_if<std::int32_t>(&value)) return g_variant_new_int32(*i);
    return g_variant_new_string(std::get<std::string>(value).c_str());
}

// `names` is a null-terminated array. With "label" and "enabled" in it, a property called "type"
// is left out; an empty array lets everything through.
bool wanted(const char* const* names, const std::string& name) {
    if (!names || !*names) return true;  // no names: all of them
    for (auto n = names; *n; ++n)
        if (name == *n) return true;
    return false;
}

GVariant* properties_variant(const DbusMenuProperties& props, const char* const* names) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : props)
        if (wanted(names, name)) g_variant_builder_add(&b, "{sv}", name.c_str(), value_variant(value));
    return g_variant_builder_end(&b);
}

// Answers the call with an error, which uses up the invocation; the caller must return without
// answering again.
void unknown_item(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", int(id));
}

}  // namespace

DbusMenuExporter::DbusMenuExporter(GDBusConnection* bus, Clicked clicked) : bus_(bus), clicked_(std::move(clicked)) {}

Result<std::unique_ptr<DbusMenuExporter>> DbusMenuExporter::create(GDBusConnection* bus, const char* path,
                                                                   Clicked clicked) {
    GDBusInterfaceInfo* info = interface_info();
    if (!info) return fail("the menu's bus interface description does not parse");
    // The exporter is on the heap before it is registered because the bus keeps its raw address as
    // user data, which must stay the same until the destructor unregisters it.
    std::unique_ptr<DbusMenuExporter> self(new DbusMenuExporter(bus, std::move(clicked)));
    static const GDBusInterfaceVTable vtable{&DbusMenuExporter::on_call, &DbusMenuExporter::on_get_property,
                                             nullptr, {}};
    GError* error = nullptr;
    self->registration_ = g_dbus_connection_register_object(bus, path, info, &vtable, self.get(), nullptr, &error);
    // Registration yields 0 on failure, for instance when the path already carries this interface.
    // The destructor then finds nothing to unregister.
    if (!self->registration_) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        return fail("the tray menu cannot be exported on the session bus: " + why);
    }
    self->path_ = path;
    return self;
}

// Once the object is unregistered, no further call is dispatched to the raw pointer handed over in
// create().
DbusMenuExporter::~DbusMenuExporter() {
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
}

// Each menu gets a fresh range of ids, so a late click on an item of the old menu finds nothing
// instead of hitting a new item. A first menu of three items moves next_id_ from 1 to 4, and the
// next menu is handed 4 as its first id. A missing menu becomes an empty layout and uses up no
// ids, but still raises the revision.
void DbusMenuExporter::set_menu(const std::optional<MenuSpec>& menu) {
    const std::int32_t first = next_id_;
    layout_ = dbusmenu_layout(menu ? *menu : MenuSpec{}, layout_.revision + 1, first);
    next_id_ = first + std::int32_t(layout_.items.size());
    // Sent after layout_ is replaced, so a host that reacts with GetLayout reads the new items.
    // The null destination broadcasts the signal, and parent 0 says that the whole tree changed.
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", layout_.revision, 0), nullptr);
}

// Builds the (id, properties, children) node of GetLayout. For the root, depth 0 gives an empty
// child array, while 1 and -1 both list the items, since these have no children of their own. The
// children are filtered by the same property names.
GVariant* DbusMenuExporter::item_variant(std::int32_t id, const DbusMenuProperties& props, const char* const* names,
                                         bool with_children, std::int32_t depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth -1 is all levels; 0 is the item alone. Our items have no submenus.
    if (with_children && depth != 0)
        for (const auto& item : layout_.items)
            g_variant_builder_add(&children, "v", item_variant(item.id, item.properties, names, false, 0));
    return g_variant_new("(i@a{sv}av)", id, properties_variant(props, names), &children);
}

void DbusMenuExporter::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusMenuExporter*>(data);
    const DbusMenuLayout& layout = self->layout_;
    if (std::strcmp(method, "GetLayout") == 0) {
        gint32 parent = 0, depth = 0;
        const gchar** names = nullptr;
        // The format allocates only the array; its strings still belong to `params`. That is why
        // g_free is enough below, and why it must wait until the node is built.
        g_variant_get(params, "(ii^a&s)", &parent, &depth, &names);
        GVariant* node = nullptr;
        if (parent == 0) {
            node = self->item_variant(0, layout.root_properties(), names, true, depth);
        } else if (const DbusMenuItem* item = layout.find(parent)) {
            node = self->item_variant(item->id, item->properties, names, false, 0);
        }
        g_free(names);
        if (!node) return unknown_item(invocation, parent);
        // The "@" hands over the floating node itself, so it needs no unref here.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", layout.revision, node));
    } else if (std::strcmp(method, "GetGroupProperties") == 0) {
        GVariant* ids_v = nullptr;
        const gchar** names = nullptr;
        g_variant_get(params, "(@ai^a&s)", &ids_v, &names);
        gsize n = 0;
        // `ids` points into the data of `ids_v`, so that reference is released only after the
        // loop.
        const gint32* ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids_v, &n, sizeof(gint32)));
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        auto add = [&](std::int32_t id, const DbusMenuProperties& props) {
            g_variant_builder_add(&out, "(i@a{sv})", id, properties_variant(props, names));
        };
        if (n == 0) {  // no ids: every item
            add(0, layout.root_properties());
            for (const auto& item : layout.items) add(item.id, item.properties);
        }
        // Unknown ids are skipped without an error: a request for 0 and a stale 2 gets one entry
        // back, the root's.
        for (gsize i = 0; i < n; ++i) {
            if (ids[i] == 0) add(0, layout.root_properties());
            else if (const DbusMenuItem* item = layout.find(ids[i])) add(item->id, item->properties);
        }
        g_free(names);
        g_variant_unref(ids_v);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (std::strcmp(method, "GetProperty") == 0) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(params, "(i&s)", &id, &name);
        // A copy, so the iterator below stays valid. An unknown id gives an empty map and ends in
        // the same error as a missing property.
        const DbusMenuProperties props = id == 0 ? layout.root_properties()
                                         : layout.find(id) ? layout.find(id)->properties
                                                           : DbusMenuProperties{};
        auto it = props.find(name);
        if (it == props.end()) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu item %d has no property %s", int(id), name);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value_variant(it->second)));
    } else if (std::strcmp(method, "Event") == 0) {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(params, "(i&s@vu)", &id, &event, nullptr, nullptr);
        // The root passes this check although it is not in the item list.
        if (id != 0 && !layout.find(id)) return unknown_item(invocation, id);
        std::optional<std::string> chosen;
        // Other event kinds are acknowledged and have no further effect.
        if (std::strcmp(event, "clicked") == 0) chosen = layout.clicked(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The handler may remove the icon and this exporter with it: a copy, and nothing
        // of the exporter after.
        if (chosen) Clicked(self->clicked_)(*chosen);
    } else if (std::strcmp(method, "EventGroup") == 0) {
        GVariantIter* events = nullptr;
        g_variant_get(params, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        std::vector<std::string> chosen;
        gint32 id = 0;
        const gchar* event = nullptr;
        // A bad id goes into the error list and the loop carries on, so one stale item does not
        // fail the group. With clicks on 4, 99 and 5, where only 99 is unknown, the reply lists 99
        // and at most one of the others is acted on.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (id != 0 && !layout.find(id)) {
                g_variant_builder_add(&errors, "i", id);
                continue;
            }
            if (std::strcmp(event, "clicked") == 0)
                if (auto c = layout.clicked(id)) chosen.push_back(*c);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        // One selection per group: a host sends one click at a time; a second would act
        // on a menu the first may have replaced.
        if (!chosen.empty()) Clicked(self->clicked_)(chosen.front());
    } else if (std::strcmp(method, "AboutToShow") == 0) {
        gint32 id = 0;
        g_variant_get(params, "(i)", &id);
        if (id != 0 && !layout.find(id)) return unknown_item(invocation, id);
        // False tells the host that it need not fetch the layout again before showing; set_menu()
        // has already announced each change.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
        GVariantIter* ids = nullptr;
        g_variant_get(params, "(ai)", &ids);
        GVariantBuilder updates, errors;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        while (g_variant_iter_next(ids, "i", &id))
            if (id != 0 && !layout.find(id)) g_variant_builder_add(&errors, "i", id);
        g_variant_iter_free(ids);
        // `updates` stays empty for the same reason that AboutToShow answers false; only unknown
        // ids are reported.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// Reads no exporter state: the values are fixed. An unknown name must set `error` along with the
// null result, since GDBus builds its error reply from it.
GVariant* DbusMenuExporter::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* name, GError** error, gpointer) {
    if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
    if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
    if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
    if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace webshell::gtk
