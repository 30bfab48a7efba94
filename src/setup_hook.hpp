// What runs once the loop is ready: the tray icon, then hiding the window after a start at login.
#pragma once

#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace tovarin {

// Runs once when the loop is ready: builds the tray icon with its menu, then hides the
// main window when `args` (the process arguments) say the start was at login. A tray
// failure ends the hook before the window is touched.
webshell::SetupHook make_setup_hook(std::vector<std::string> args);

}  // namespace tovarin
