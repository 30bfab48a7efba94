#pragma once

#include <webkit2/webkit2.h>

#include "webshell/assets.hpp"

namespace webshell::gtk {

inline constexpr const char* kAssetScheme = "tovarin";

// Answers tovarin://localhost/<path> from the asset table: the path exactly as the
// engine gives it is the key, so "..", percent-encoded tricks and the like simply miss.
void serve_asset(WebKitURISchemeRequest* request, const AssetTable* assets);

}  // namespace webshell::gtk
