#include <cstdio>

#include "gtk_backend.hpp"
#include "gtk_image.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one XEmbed tray icon that reports
// press and release of every button; its calls are wrapped in these guards.
#define WEBSHELL_STATUS_ICON(...)                     \
    do {                                              \
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS __VA_ARGS__; \
        G_GNUC_END_IGNORE_DEPRECATIONS                \
    } while (0)

namespace webshell::gtk {
namespace {

using TrayState = GtkBackend::TrayState;

// How long a notification-area host gets to take a new icon before hiding stops
// being safe.
constexpr guint kTrayHostGraceSeconds = 3;

constexpr const char* kItemIdKey = "webshell-menu-item-id";

void on_item_activate(GtkMenuItem* item, gpointer backend) {
    auto* self = static_cast<GtkBackend*>(backend);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id && self->host()) self->host()->on_menu_event(id);
}

GtkWidget* build_menu(const MenuSpec& desc, GtkBackend* backend) {
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const auto& item : desc.items) {
        GtkWidget* widget;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            // Plain labels: no mnemonic parsing, so "_" shows as written.
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), backend);
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    return menu;
}

std::optional<TrayEvent::Button> button_of(guint button) {
    switch (button) {
        case 1: return TrayEvent::Button::Left;
        case 2: return TrayEvent::Button::Middle;
        case 3: return TrayEvent::Button::Right;
        default: return std::nullopt;
    }
}

gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* tray = static_cast<TrayState*>(data);
    auto button = button_of(event->button);
    if (!button) return TRUE;
    TrayEvent e;
    e.id = tray->id;
    e.button = *button;
    e.position = {event->x_root, event->y_root};
    switch (event->type) {
        case GDK_BUTTON_PRESS: e.kind = TrayEvent::Kind::Click; e.state = TrayEvent::State::Pressed; break;
        case GDK_2BUTTON_PRESS: e.kind = TrayEvent::Kind::DoubleClick; e.state = TrayEvent::State::Pressed; break;
        case GDK_BUTTON_RELEASE: e.kind = TrayEvent::Kind::Click; e.state = TrayEvent::State::Released; break;
        default: return TRUE;
    }
    GdkRectangle area{};
    gboolean placed = FALSE;
    WEBSHELL_STATUS_ICON(placed = gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr));
    if (placed) {
        e.rect_position = {double(area.x), double(area.y)};
        e.rect_size = {double(area.width), double(area.height)};
    }
    GtkBackend* owner = tray->owner;
    const bool menu_wanted = e.kind == TrayEvent::Kind::Click && e.state == TrayEvent::State::Released &&
                             (e.button == TrayEvent::Button::Right ||
                              (e.button == TrayEvent::Button::Left && tray->menu_on_left_click));
    if (owner->host()) owner->host()->on_tray_event(e);
    // The handler may have replaced or removed this icon: only its current menu opens.
    if (menu_wanted)
        if (GtkWidget* menu = owner->tray_menu(icon)) gtk_menu_popup_at_pointer(GTK_MENU(menu), (GdkEvent*)event);
    return TRUE;
}

void on_embedded(GObject*, GParamSpec*, gpointer data) { static_cast<TrayState*>(data)->owner->tray_embedding_changed(); }

}  // namespace

Result<void> GtkBackend::create_menu_item(const MenuItemSpec& item) {
    if (!item.separator && item.id.empty()) return fail("a menu item needs an id");
    return {};
}

Result<void> GtkBackend::create_menu(std::string_view menu_id) {
    if (!menus_.emplace(std::string(menu_id), MenuSpec{std::string(menu_id), {}}).second)
        return fail("menu " + std::string(menu_id) + " already exists");
    return {};
}

Result<void> GtkBackend::menu_append(std::string_view menu_id, const MenuItemSpec& item) {
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return fail("menu " + std::string(menu_id) + " not found");
    it->second.items.push_back(item);
    return {};
}

Result<void> GtkBackend::create_tray(const TraySpec& desc) {
    auto pixbuf = pixbuf_from(desc.icon);
    if (!pixbuf) return fail("the tray image is unusable: " + pixbuf.error().message);

    // An icon with this id already shows: it becomes the new one in place. Taking the
    // old icon out of a tray host that is still embedding it and docking a new one
    // makes GDK trip over the half-embedded window, and the tray would flicker.
    if (auto it = trays_.find(desc.id); it != trays_.end()) {
        TrayState& tray = *it->second;
        WEBSHELL_STATUS_ICON(gtk_status_icon_set_from_pixbuf(tray.icon, *pixbuf));
        g_object_unref(*pixbuf);
        WEBSHELL_STATUS_ICON(gtk_status_icon_set_tooltip_text(tray.icon, desc.tooltip ? desc.tooltip->c_str() : nullptr));
        if (tray.menu) {
            gtk_widget_destroy(tray.menu);
            g_object_unref(tray.menu);
            tray.menu = nullptr;
        }
        if (desc.menu) tray.menu = build_menu(*desc.menu, this);
        tray.menu_on_left_click = desc.menu_on_left_click;
        return {};
    }

    auto tray = std::make_unique<TrayState>();
    tray->owner = this;
    tray->id = desc.id;
    tray->menu_on_left_click = desc.menu_on_left_click;
    GtkStatusIcon* icon = nullptr;
    WEBSHELL_STATUS_ICON(icon = gtk_status_icon_new_from_pixbuf(*pixbuf));
    g_object_unref(*pixbuf);
    if (!icon) return fail("the tray icon cannot be created");
    tray->icon = icon;
    // The icon's own window is named by its id, so it can be found on the display.
    WEBSHELL_STATUS_ICON(gtk_status_icon_set_name(icon, desc.id.c_str()));
    WEBSHELL_STATUS_ICON(gtk_status_icon_set_title(icon, desc.id.c_str()));
    if (desc.tooltip) WEBSHELL_STATUS_ICON(gtk_status_icon_set_tooltip_text(icon, desc.tooltip->c_str()));
    if (desc.menu) tray->menu = build_menu(*desc.menu, this);

    TrayState* raw = tray.get();
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), raw);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), raw);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(on_embedded), raw);
    trays_.emplace(desc.id, std::move(tray));
    arm_tray_host_timer();
    return {};
}

void GtkBackend::remove_tray(std::string_view id) {
    auto it = trays_.find(id);
    if (it == trays_.end()) return;
    std::unique_ptr<TrayState> tray = std::move(it->second);
    trays_.erase(it);
    g_signal_handlers_disconnect_by_data(tray->icon, tray.get());
    WEBSHELL_STATUS_ICON(gtk_status_icon_set_visible(tray->icon, FALSE));
    g_object_unref(tray->icon);
    if (tray->menu) {
        gtk_widget_destroy(tray->menu);
        g_object_unref(tray->menu);
    }
    if (trays_.empty() && tray_host_timer_) {
        g_source_remove(tray_host_timer_);
        tray_host_timer_ = 0;
    }
}

GtkWidget* GtkBackend::tray_menu(GtkStatusIcon* icon) const {
    for (const auto& [_, tray] : trays_)
        if (tray->icon == icon) return tray->menu;
    return nullptr;
}

// ---- no notification-area host ------------------------------------------------------

bool GtkBackend::any_tray_embedded() const {
    for (const auto& [_, tray] : trays_) {
        gboolean embedded = FALSE;
        WEBSHELL_STATUS_ICON(embedded = gtk_status_icon_is_embedded(tray->icon));
        if (embedded) return true;
    }
    return false;
}

void GtkBackend::arm_tray_host_timer() {
    if (tray_host_timer_) g_source_remove(tray_host_timer_);
    tray_host_timer_ = g_timeout_add_seconds(
        kTrayHostGraceSeconds,
        [](gpointer self) {
            static_cast<GtkBackend*>(self)->tray_host_grace_ended();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkBackend::tray_host_grace_ended() {
    tray_host_timer_ = 0;
    if (!trays_.empty() && !any_tray_embedded()) enter_no_tray_mode();
}

void GtkBackend::tray_embedding_changed() {
    if (any_tray_embedded()) {
        if (tray_host_timer_) {
            g_source_remove(tray_host_timer_);
            tray_host_timer_ = 0;
        }
        if (no_tray_host_) leave_no_tray_mode();
    } else if (!no_tray_host_) {
        arm_tray_host_timer();  // the host went away: give it a moment to come back
    }
}

void GtkBackend::enter_no_tray_mode() {
    no_tray_host_ = true;
    if (!no_tray_host_reported_) {
        no_tray_host_reported_ = true;
        std::fprintf(stderr,
                     "no notification area shows the tray icon: hiding a window minimises it instead, "
                     "so it stays reachable from the taskbar\n");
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
