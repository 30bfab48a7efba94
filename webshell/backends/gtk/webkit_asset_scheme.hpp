// The local origin's scheme: the embedded asset table served to the engine.
#pragma once

#include <webkit2/webkit2.h>

#include "webshell/assets.hpp"
#include "webshell/local_origin.hpp"

namespace webshell::gtk {

// Answers <local origin>/<path> from the asset table: the path exactly as the engine
// gives it is the key, so "..", percent-encoded tricks and the like simply miss.
void serve_asset(WebKitURISchemeRequest* request, const AssetTable* assets, const LocalOrigin& local);

}  // namespace webshell::gtk
