// A web view's top-level loads: their starts and outcomes reported to the core, and the error page put in place of a failed document.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "webkit_engine.hpp"
#include "webshell/backend.hpp"

namespace webshell::gtk {

// Reports the view's top-level loads to the engine host's core. Connect before any other
// "decide-policy" handler: a 5xx answer to the document is turned away here first.
void watch_loads(WebKitWebView* view, EngineHost& engine, WindowHandle window);

// Shows `html` as the alternate content of the failed load of `failed_url`; its own load
// is not reported.
void show_alternate_page(WebKitWebView* view, const std::string& html, const std::string& failed_url);

}  // namespace webshell::gtk
