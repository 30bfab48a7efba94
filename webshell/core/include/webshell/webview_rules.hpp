// What no engine takes: window definitions and set-ups that would put the engine's data or content where the user does not expect it.
#pragma once

#include "webshell/backend.hpp"
#include "webshell/error.hpp"

namespace webshell {

// Refuses incognito web views, per-window data folders and proxies (the engine's data
// lives in the application's own folders), an application identifier that cannot name
// a folder, and a local origin that cannot be served beside the call endpoint.
Result<void> check_webview(const WindowConfig& config, const WebviewSetup& setup);

}  // namespace webshell
