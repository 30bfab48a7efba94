// The tray icon's XEmbed form, a GtkStatusIcon: its look, button events, embedding and the menu at the pointer.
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

Result<void> GtkBackend::set_status_icon_look(NativeTray& tray) {
    auto pixbuf = pixbuf_from(tray.look.icon);
    if (!pixbuf) return fail("the tray image is unusable: " + pixbuf.error().message);
    gtk_status_icon_set_from_pixbuf(tray.icon.get(), pixbuf->get());
    gtk_status_icon_set_tooltip_text(tray.icon.get(), tray.look.tooltip ? tray.look.tooltip->c_str() : nullptr);
    return {};
}

Result<void> GtkBackend::show_status_icon(NativeTray& tray) {
    if (tray.icon) {  // set aside while the item was shown
        if (auto r = set_status_icon_look(tray); !r) return r;
        gtk_status_icon_set_visible(tray.icon.get(), TRUE);
        return {};
    }
    tray.icon.reset(gtk_status_icon_new());
    if (!tray.icon) return fail("the tray icon cannot be created");
    if (auto r = set_status_icon_look(tray); !r) {
        drop_status_icon(tray);
        return r;
    }
    // The icon's own window is named by its id, so it can be found on the display.
    gtk_status_icon_set_name(tray.icon.get(), tray.look.id.c_str());
    gtk_status_icon_set_title(tray.icon.get(), tray.look.id.c_str());
    g_signal_connect(tray.icon.get(), "button-press-event", G_CALLBACK(on_button), &tray);
    g_signal_connect(tray.icon.get(), "button-release-event", G_CALLBACK(on_button), &tray);
    g_signal_connect(tray.icon.get(), "notify::embedded", G_CALLBACK(on_embedded), &tray);
    return {};
}

// An icon that gives way to the item is hidden, not destroyed: a fallback shows it again
// instead of docking a new one (see replace_tray).
void GtkBackend::set_status_icon_aside(NativeTray& tray) {
    if (tray.icon) gtk_status_icon_set_visible(tray.icon.get(), FALSE);
}

bool GtkBackend::status_icon_shown(const NativeTray& tray) const {
    return tray.icon && gtk_status_icon_get_visible(tray.icon.get());
}

void GtkBackend::drop_status_icon(NativeTray& tray) {
    if (!tray.icon) return;
    g_signal_handlers_disconnect_by_data(tray.icon.get(), &tray);
    gtk_status_icon_set_visible(tray.icon.get(), FALSE);
    tray.icon.reset();
}

bool GtkBackend::status_icon_embedded(const NativeTray& tray) const {
    return status_icon_shown(tray) && gtk_status_icon_is_embedded(tray.icon.get());
}

void GtkBackend::popup_status_icon_menu(NativeTray& tray) {
    // No event given: GTK takes the one being handled (the button release), which
    // places the menu and lets it take the pointer.
    gtk_menu_popup_at_pointer(GTK_MENU(tray.menu.get()), nullptr);
}

}  // namespace webshell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
