// The tray icon's StatusNotifierItem form in the backend: the item's requests as the core's clicks, its menu at the pointer.
#include "gtk_backend.hpp"
#include "webshell/log.hpp"

namespace webshell::gtk {

Result<void> GtkBackend::show_status_notifier(NativeTray& tray) {
    const TrayHandle handle = tray.handle;
    StatusNotifierItem::Events events;
    // Each event finds the tray by its handle: a handler may have removed it meanwhile.
    events.activate = [this, handle](int x, int y) { status_notifier_click(handle, TrayEvent::Button::Left, x, y); };
    events.context_menu = [this, handle](int x, int y) {
        status_notifier_click(handle, TrayEvent::Button::Right, x, y);
    };
    events.menu_item = [this](const std::string& item_id) {
        if (host_) host_->on_menu_event(item_id);  // as the native menu's items report
    };
    events.registered = [this, handle](bool ok) { status_notifier_registered(handle, ok); };
    auto item = StatusNotifierItem::create(sni_watch_->address(), ++sni_serial_, tray.look, std::move(events));
    if (!item) return std::unexpected(item.error());
    tray.item = std::move(*item);
    return {};
}

void GtkBackend::status_notifier_registered(TrayHandle handle, bool registered) {
    auto it = trays_.find(handle);
    if (it == trays_.end()) return;
    NativeTray& tray = *it->second;
    if (!registered) {
        log::say(log::Level::Warning, "the StatusNotifierItem watcher did not take the tray icon: "
                                      "it falls back to the XEmbed icon");
        tray.refused_by = sni_watch_->watcher_generation();
        if (auto r = place_tray(tray); !r)
            log::say(log::Level::Warning, "the tray icon cannot be shown: " + r.error().message);
    }
    tray_embedding_changed();
}

// A host's primary activation is a click with the left button, its menu request one
// with the right: press and release, so that the core acts as on the XEmbed icon (a
// left release toggles, a right release opens the menu).
void GtkBackend::status_notifier_click(TrayHandle handle, TrayEvent::Button button, int x, int y) {
    for (auto state : {TrayEvent::State::Pressed, TrayEvent::State::Released}) {
        if (!host_ || !trays_.contains(handle)) return;
        TrayEvent e;
        e.kind = TrayEvent::Kind::Click;
        e.button = button;
        e.state = state;
        e.position = {double(x), double(y)};
        host_->on_tray_event(handle, e);
    }
}

// Hosts show the exported menu themselves; one that asks the item to show it gets the
// native menu where the pointer is.
void GtkBackend::popup_status_notifier_menu(NativeTray& tray) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkScreen* screen = nullptr;
    GdkRectangle at{0, 0, 1, 1};
    gdk_device_get_position(pointer, &screen, &at.x, &at.y);
    GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
    if (!root) return;
    gtk_menu_popup_at_rect(GTK_MENU(tray.menu.get()), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
}

}  // namespace webshell::gtk
