// Tray icons as GtkStatusIcon: creation, replacement in place, removal, button events, the menu at the pointer.
#include "gtk_backend.hpp"
#include "gtk_image.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one XEmbed tray icon that reports
// press and release of every button; this file is about nothing else.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace webshell::gtk {
namespace {

using NativeTray = GtkBackend::NativeTray;

std::optional<TrayEvent::Button> button_of(guint button) {
    switch (button) {
        case 1: return TrayEvent::Button::Left;
        case 2: return TrayEvent::Button::Middle;
        case 3: return TrayEvent::Button::Right;
        default: return std::nullopt;
    }
}

// Reports the event only: the core decides whether the menu opens (popup_tray_menu).
gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* tray = static_cast<NativeTray*>(data);
    auto button = button_of(event->button);
    if (!button) return TRUE;
    TrayEvent e;
    e.button = *button;
    e.position = {event->x_root, event->y_root};
    switch (event->type) {
        case GDK_BUTTON_PRESS: e.kind = TrayEvent::Kind::Click; e.state = TrayEvent::State::Pressed; break;
        case GDK_2BUTTON_PRESS: e.kind = TrayEvent::Kind::DoubleClick; e.state = TrayEvent::State::Pressed; break;
        case GDK_BUTTON_RELEASE: e.kind = TrayEvent::Kind::Click; e.state = TrayEvent::State::Released; break;
        default: return TRUE;
    }
    GdkRectangle area{};
    if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
        e.rect_position = {double(area.x), double(area.y)};
        e.rect_size = {double(area.width), double(area.height)};
    }
    // The handler may remove this icon: nothing of it is touched afterwards.
    if (BackendHost* host = tray->owner->host()) host->on_tray_event(tray->handle, e);
    return TRUE;
}

void on_embedded(GObject*, GParamSpec*, gpointer data) { static_cast<NativeTray*>(data)->owner->tray_embedding_changed(); }

}  // namespace

Result<void> GtkBackend::set_tray_look(NativeTray& tray, const TraySpec& desc) {
    auto pixbuf = pixbuf_from(desc.icon);
    if (!pixbuf) return fail("the tray image is unusable: " + pixbuf.error().message);
    gtk_status_icon_set_from_pixbuf(tray.icon.get(), pixbuf->get());
    gtk_status_icon_set_tooltip_text(tray.icon.get(), desc.tooltip ? desc.tooltip->c_str() : nullptr);
    tray.menu = desc.menu ? build_menu(*desc.menu, *this) : MenuRef();
    return {};
}

Result<TrayHandle> GtkBackend::create_tray(const TraySpec& desc) {
    auto tray = std::make_unique<NativeTray>();
    tray->owner = this;
    tray->handle = TrayHandle(++last_handle_);
    tray->icon.reset(gtk_status_icon_new());
    if (!tray->icon) return fail("the tray icon cannot be created");
    if (auto r = set_tray_look(*tray, desc); !r) return std::unexpected(r.error());
    // The icon's own window is named by its id, so it can be found on the display.
    gtk_status_icon_set_name(tray->icon.get(), desc.id.c_str());
    gtk_status_icon_set_title(tray->icon.get(), desc.id.c_str());

    NativeTray* raw = tray.get();
    g_signal_connect(raw->icon.get(), "button-press-event", G_CALLBACK(on_button), raw);
    g_signal_connect(raw->icon.get(), "button-release-event", G_CALLBACK(on_button), raw);
    g_signal_connect(raw->icon.get(), "notify::embedded", G_CALLBACK(on_embedded), raw);
    const TrayHandle handle = raw->handle;
    trays_.emplace(handle, std::move(tray));
    arm_tray_host_timer();
    return handle;
}

// Taking the old icon out of a tray host that is still embedding it and docking a new
// one makes GDK trip over the half-embedded window, and the tray would flicker.
Result<void> GtkBackend::replace_tray(TrayHandle handle, const TraySpec& desc) {
    auto it = trays_.find(handle);
    if (it == trays_.end()) return fail("the tray icon no longer exists");
    return set_tray_look(*it->second, desc);
}

void GtkBackend::remove_tray(TrayHandle handle) {
    auto it = trays_.find(handle);
    if (it == trays_.end()) return;
    std::unique_ptr<NativeTray> tray = std::move(it->second);
    trays_.erase(it);
    g_signal_handlers_disconnect_by_data(tray->icon.get(), tray.get());
    gtk_status_icon_set_visible(tray->icon.get(), FALSE);
    if (trays_.empty()) disarm_tray_host_timer();
}

void GtkBackend::popup_tray_menu(TrayHandle handle) {
    auto it = trays_.find(handle);
    if (it == trays_.end() || !it->second->menu) return;
    // No event given: GTK takes the one being handled (the button release), which
    // places the menu and lets it take the pointer.
    gtk_menu_popup_at_pointer(GTK_MENU(it->second->menu.get()), nullptr);
}

bool GtkBackend::any_tray_embedded() const {
    for (const auto& [_, tray] : trays_)
        if (gtk_status_icon_is_embedded(tray->icon.get())) return true;
    return false;
}

}  // namespace webshell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
