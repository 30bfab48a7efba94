// The Win32 backend's popup menus: built step by step, shown at the pointer.
#include "webshell/log.hpp"
#include "webshell/win32_text.hpp"
#include "win32_backend.hpp"

namespace webshell::win32 {

// Keeps nothing: menu_append is handed the full spec again, makes the native entry from it and
// stores its own copy in the menu.
Result<void> Win32Backend::create_menu_item(const MenuItemSpec&) {
    // Items become native entries when appended to a menu.
    return {};
}

Result<void> Win32Backend::create_menu(std::string_view menu_id) {
    MenuHandle handle(CreatePopupMenu());
    if (!handle) return fail(last_error("cannot create a menu"));
    // A duplicate id leaves the existing menu and its entries as they are; the new popup goes with
    // its owner, `handle`.
    auto [it, inserted] = menus_.try_emplace(std::string(menu_id));
    if (!inserted) return fail("menu " + std::string(menu_id) + " already exists");
    it->second.handle = std::move(handle);
    return {};
}

Result<void> Win32Backend::menu_append(std::string_view menu_id, const MenuItemSpec& item) {
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return fail("menu " + std::string(menu_id) + " not found");
    NativeMenu& menu = it->second;
    // Numbers start at 1 because TrackPopupMenu returns 0 when nothing is chosen. A separator uses
    // up a number too: after one entry (1) and a separator (2), the next entry gets 3, which
    // popup_menu finds at items[2].
    UINT_PTR command = menu.items.size() + 1;
    BOOL ok = item.separator ? AppendMenuW(menu.handle.get(), MF_SEPARATOR, 0, nullptr)
                             : AppendMenuW(menu.handle.get(), MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
                                           command, widen(item.label).c_str());
    if (!ok) return fail(last_error("cannot add menu item " + item.id));
    // Stored only once the native append has succeeded, so that both lists keep the same
    // positions.
    menu.items.push_back(item);
    return {};
}

void Win32Backend::popup_menu(std::string_view menu_id) {
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return;
    const std::vector<MenuItemSpec> items = it->second.items;  // a handler may change the menu
    POINT pt{};
    GetCursorPos(&pt);
    // The menu closes when the user clicks elsewhere only if our window is foreground.
    const bool foreground = SetForegroundWindow(message_window_);
    log::debug("menu " + std::string(menu_id) + " opens" + (foreground ? "" : " (the foreground was refused)"));
    // With TPM_RETURNCMD a result of 0 means a dismissal or a failure; a cleared last error lets
    // the log tell them apart.
    SetLastError(0);
    // Returns only when the menu has closed, and dispatches messages meanwhile, so posted tasks
    // can run while it is open.
    UINT command = static_cast<UINT>(TrackPopupMenu(it->second.handle.get(),
                                                    TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, pt.x, pt.y, 0,
                                                    message_window_, nullptr));
    const DWORD error = GetLastError();
    // The customary message after a notification icon's menu: it makes the task switch complete,
    // without which the next popup may close at once.
    PostMessageW(message_window_, WM_NULL, 0, 0);
    log::debug("menu " + std::string(menu_id) + " closed with entry " + std::to_string(command) +
               (error ? "; " + system_message(error) : std::string()));
    if (command >= 1 && command <= items.size() && host_) host_->on_menu_event(items[command - 1].id);
}

}  // namespace webshell::win32
