// Closing a window hides it instead, so the widget keeps running in the tray.
#pragma once

#include "webshell/app.hpp"

namespace tovarin {

// Turns every close request into hiding the window: closing never ends the process.
// The close is cancelled even when hiding fails, so the window stays open.
void on_window_event(const webshell::Window& window, webshell::WindowEvent& event);

}  // namespace tovarin
