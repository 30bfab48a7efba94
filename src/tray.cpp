// The tray icon and its menu: show or hide, always on top, quit.
#include "tray.hpp"

#include <array>

#include "window_controls.hpp"

namespace tovarin {

webshell::Result<void> build_tray_icon(webshell::App& app) {
    auto show_hide = app.create_menu_item(std::string(kMenuShowHide), "표시 / 숨김", true, std::nullopt);
    if (!show_hide) return std::unexpected(show_hide.error());
    auto toggle_aot = app.create_menu_item(std::string(kMenuToggleAlwaysOnTop), "항상 맨 위 (On/Off)", true, std::nullopt);
    if (!toggle_aot) return std::unexpected(toggle_aot.error());
    auto separator = app.create_separator();
    if (!separator) return std::unexpected(separator.error());
    auto quit = app.create_menu_item(std::string(kMenuQuit), "종료", true, std::nullopt);
    if (!quit) return std::unexpected(quit.error());

    auto menu = app.create_menu();
    if (!menu) return std::unexpected(menu.error());
    // The entries go to the menu in this order, with the separator setting quit apart. Their
    // handles are moved out, so the variables above are spent from here on.
    std::array entries{std::move(*show_hide), std::move(*toggle_aot), std::move(*separator), std::move(*quit)};
    // Filled before the menu handle is moved into the tray description below.
    if (auto r = app.append(*menu, entries); !r) return r;

    webshell::TraySpec desc;
    desc.id = std::string(kTrayId);
    desc.icon = app.context().window_icon.to_owned();
    desc.tooltip = std::string(kTrayTooltip);
    desc.menu = std::move(*menu);
    // The left click is kept for handle_tray_event, which toggles the window; opening the menu as
    // well would make one click do both.
    desc.menu_on_left_click = false;
    return app.build_tray(std::move(desc), handle_menu_event, handle_tray_event);
}

// Matches the ids build_tray_icon gave the items, through the same constants, so changing an id's
// text keeps both sides in step.
void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event) {
    if (event.id == kMenuShowHide)
        toggle_main_visibility(app);
    else if (event.id == kMenuToggleAlwaysOnTop)
        toggle_main_always_on_top(app);
    else if (event.id == kMenuQuit)
        quit_application(app);
}

void handle_tray_event(webshell::App& app, const webshell::TrayEvent& event) {
    using E = webshell::TrayEvent;
    // Press and release are separate states; reacting to both would toggle twice and leave the
    // window as it was.
    if (event.kind == E::Kind::Click && event.button == E::Button::Left && event.state == E::State::Released)
        toggle_main_visibility(app);
}

}  // namespace tovarin
