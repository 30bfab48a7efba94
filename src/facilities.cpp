// The facilities the widget registers, with their default settings, and the browser hand-off for new-window links.
#include "facilities.hpp"

#include "opener/opener_facility.hpp"
#include "start_hidden.hpp"

namespace tovarin {

std::unique_ptr<webshell::Facility> make_default_opener() {
    return opener::make_opener_facility(opener::make_system_launcher());
}

autostart::AutostartOptions autostart_options() { return {.args = {std::string(kAutostartArg)}}; }

std::unique_ptr<webshell::Facility> make_default_autostart() {
    return autostart::make_autostart_facility(autostart_options());
}

void open_in_default_browser(webshell::App& app, std::string_view url) { (void)opener::open_external(app, url); }

}  // namespace tovarin
