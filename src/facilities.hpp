// The facilities the widget registers, with their default settings, and the browser hand-off for new-window links.
#pragma once

#include <memory>
#include <string_view>

#include "autostart/autostart_facility.hpp"
#include "webshell/app.hpp"

namespace tovarin {

// The opener with its default settings and the system's launcher.
std::unique_ptr<webshell::Facility> make_default_opener();

// Start-at-login passes "--autostart" so that such a start ends hidden.
autostart::AutostartOptions autostart_options();
std::unique_ptr<webshell::Facility> make_default_autostart();

// Links meant for a new window open in the default browser, within the opener's scope;
// a refusal opens nothing. The browser starts on a worker, never on the UI thread.
void open_in_default_browser(webshell::App& app, std::string_view url);

}  // namespace tovarin
