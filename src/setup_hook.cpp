// What runs once the loop is ready: the tray icon, then hiding the window after a start at login.
#include "setup_hook.hpp"

#include "start_hidden.hpp"
#include "tray.hpp"

namespace tovarin {

webshell::SetupHook make_setup_hook(std::vector<std::string> args) {
    return [args = std::move(args)](webshell::App& app) -> webshell::Result<void> {
        if (auto r = build_tray_icon(app); !r) return r;
        hide_if_started_at_login(app, args);
        return {};
    };
}

}  // namespace tovarin
