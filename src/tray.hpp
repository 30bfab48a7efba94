// The tray icon and its menu: show or hide, always on top, quit.
#pragma once

#include <string_view>

#include "webshell/app.hpp"

namespace tovarin {

// Shared with the configuration's tray entry: building under it replaces that icon.
inline constexpr std::string_view kTrayId = "tovarin-tray";
inline constexpr std::string_view kTrayTooltip = "파듬 위젯 (클릭으로 표시/숨김)";

inline constexpr std::string_view kMenuShowHide = "show_hide";
inline constexpr std::string_view kMenuToggleAlwaysOnTop = "toggle_aot";
inline constexpr std::string_view kMenuQuit = "quit";

// Creates the menu and the interactive tray icon with both handlers; stops at the
// first failure, registering nothing.
webshell::Result<void> build_tray_icon(webshell::App& app);

// Ids are compared whole; any other id is ignored.
void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event);
// Only a left-button release toggles the window; the right release opens the menu.
void handle_tray_event(webshell::App& app, const webshell::TrayEvent& event);

}  // namespace tovarin
