// One window's web view: settings, scripts, navigation policy, the content process's end.
#pragma once

#include <optional>

#include <webkit2/webkit2.h>

#include "webshell/backend.hpp"

namespace webshell::gtk {

// The window a web view made by WebEngine::create_view belongs to.
std::optional<WindowHandle> window_of_view(WebKitWebView* view);

}  // namespace webshell::gtk
