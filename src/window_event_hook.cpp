// Closing a window hides it instead, so the widget keeps running in the tray.
#include "window_event_hook.hpp"

#include "window_controls.hpp"

namespace tovarin {

void on_window_event(const webshell::Window& window, webshell::WindowEvent& event) {
    if (event.kind != webshell::WindowEvent::Kind::CloseRequested) return;
    hide_window_quietly(window);
    event.prevent_close();
}

}  // namespace tovarin
