// One window's web view: settings, scripts, navigation policy, the content process's end.
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "webshell/backend.hpp"

namespace webshell::gtk {

// The window a web view made by WebEngine::create_view belongs to.
std::optional<WindowHandle> window_of_view(WebKitWebView* view);

// Starts a top-level load that the shell itself asks for: the navigation rules let it
// reach local content.
void load_own(WebKitWebView* view, const std::string& url);

}  // namespace webshell::gtk
