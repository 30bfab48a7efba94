#pragma once

#include <webkit2/webkit2.h>

#include "webkit_engine.hpp"

namespace webshell::gtk {

inline constexpr const char* kIpcScheme = "ipc";

// One call from web content: POST ipc://localhost/<percent-encoded key>, the body JSON
// arguments (or raw bytes with "?raw"). The caller's origin is the request's Origin
// header, which page script cannot set; the labels come from the requesting web view.
// The reply finishes the request exactly once, on the UI thread, from whatever thread
// the answer comes.
void handle_call(WebKitURISchemeRequest* request, ViewDirectory& views);

}  // namespace webshell::gtk
