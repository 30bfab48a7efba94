// Menus and tray icons: built step by step through the backend, and their events routed to the handlers.
#include "webshell/app.hpp"

#include <algorithm>

namespace webshell {

// Creates menus and tray icons through the backend and keeps in trays_ and menu_handlers_ what is
// needed to route their events back. Creation asks the backend first and records or returns a
// result only once it has agreed. Tray events are matched by the backend's handle, then by id, as
// handlers may change the icons while they run. Menu events go to the registered menu handlers,
// which tell items apart by id.
App::TrayEntry* App::find_tray(std::string_view id) {
    for (auto& t : trays_)
        if (t.id == id) return &t;
    return nullptr;
}

Result<MenuItemSpec> App::create_menu_item(std::string id, std::string label, bool enabled,
                                           std::optional<std::string> accelerator) {
    if (id.empty()) return fail("a menu item needs an id");
    MenuItemSpec item{std::move(id), std::move(label), enabled, std::move(accelerator), false};
    if (auto r = backend_->create_menu_item(item); !r) return std::unexpected(r.error());
    return item;
}

Result<MenuItemSpec> App::create_separator() {
    MenuItemSpec item;
    // Separators and menus draw on one counter, so a separator may be "separator-1" and the next
    // menu "menu-2". A number is used up even if the backend then fails.
    item.id = "separator-" + std::to_string(++next_menu_id_);
    item.separator = true;
    if (auto r = backend_->create_menu_item(item); !r) return std::unexpected(r.error());
    return item;
}

Result<MenuSpec> App::create_menu() {
    MenuSpec menu{"menu-" + std::to_string(++next_menu_id_), {}};
    if (auto r = backend_->create_menu(menu.id); !r) return std::unexpected(r.error());
    return menu;
}

Result<void> App::append(MenuSpec& menu, std::span<const MenuItemSpec> items) {
    for (const auto& item : items) {
        // Stops at the first refusal; items before it stay appended, and menu.items lists just
        // those the backend took.
        if (auto r = backend_->menu_append(menu.id, item); !r) return r;
        menu.items.push_back(item);
    }
    return {};
}

Result<void> App::build_tray(TraySpec desc, MenuHandler menu_handler, TrayHandler click_handler) {
    if (desc.icon.empty()) return fail("a tray icon needs an image");
    desc.app_id = context_.config.identifier;
    // One icon per id: a new icon under an id in use takes the old one's place.
    if (TrayEntry* old = find_tray(desc.id)) {
        // On failure the entry is still untouched, so the old icon's handler and menu settings
        // stay in force.
        if (auto r = backend_->replace_tray(old->handle, desc); !r) return r;
        old->has_menu = desc.menu.has_value();
        old->menu_on_left_click = desc.menu_on_left_click;
        old->handler = std::move(click_handler);
    } else {
        auto handle = backend_->create_tray(desc);
        if (!handle) return std::unexpected(handle.error());
        trays_.push_back(TrayEntry{desc.id, *handle, desc.menu.has_value(), desc.menu_on_left_click,
                                   std::move(click_handler)});
    }
    if (menu_handler) menu_handlers_.push_back(std::move(menu_handler));
    return {};
}

std::vector<std::string> App::tray_ids() const {
    std::vector<std::string> out;
    for (const auto& t : trays_) out.push_back(t.id);
    return out;
}

void App::on_tray_event(TrayHandle handle, TrayEvent event) {
    auto it = std::find_if(trays_.begin(), trays_.end(), [&](const TrayEntry& t) { return t.handle == handle; });
    if (it == trays_.end()) return;
    event.id = it->id;
    // The copy keeps the running handler alive if build_tray() replaces it, and nothing after the
    // call uses the iterator, which a push to trays_ may invalidate.
    TrayHandler handler = it->handler;  // a handler may rebuild the icon under its own id
    if (handler) handler(*this, event);
    // A click reports its press and its release apart; acting on the release alone opens the menu
    // once.
    if (event.kind != TrayEvent::Kind::Click || event.state != TrayEvent::State::Released) return;
    // Only the icon's current menu opens: the handler may have replaced or removed it.
    TrayEntry* now = find_tray(event.id);
    if (!now || !now->has_menu) return;
    if (event.button == TrayEvent::Button::Right ||
        (event.button == TrayEvent::Button::Left && now->menu_on_left_click))
        backend_->popup_tray_menu(now->handle);
}

void App::on_menu_event(std::string_view item_id) {
    MenuEvent event{std::string(item_id)};
    // Iterates over a copy because a handler may call build_tray(), which can grow menu_handlers_.
    // A handler added that way hears the next event, not this one.
    auto handlers = menu_handlers_;
    for (const auto& h : handlers) h(*this, event);
}

}  // namespace webshell
