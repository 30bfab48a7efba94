// The engine's requests of the shell's own schemes, handed to the core and finished with its answers.
#pragma once

#include <webkit2/webkit2.h>

#include "webshell/asset_server.hpp"
#include "webshell/call_endpoint.hpp"

namespace webshell::gtk {

// A request of the local origin's scheme, answered from the asset table. The engine
// itself keeps remote pages from loading local content (the scheme is display-isolated).
void serve_asset(WebKitURISchemeRequest* request, const AssetTable* assets, const LocalOrigin& local);

// A request of the call endpoint's scheme, handed to the endpoint with the window of the
// web view that sent it.
void take_call(CallEndpoint& calls, BackendHost* host, WebKitURISchemeRequest* request);

}  // namespace webshell::gtk
