// The local origin's content: the embedded asset table answered to the engine's requests.
#pragma once

#include <string_view>

#include "webshell/assets.hpp"
#include "webshell/local_origin.hpp"
#include "webshell/web_request.hpp"

namespace webshell {

// A request of the local origin's scheme as the engine reports it.
struct AssetRequest {
    std::string_view method;
    std::string_view url;  // the whole address
    // A request that is not a document load, made while the window's top document is
    // remote. Engines that do not keep remote pages from pulling local content into
    // themselves tell; such a request is answered as a missing file.
    bool remote_subresource = false;
};

// GET and HEAD of a path in the table exactly as given ("/" is the index page); 404 for
// another host, a port, user information or a missing entry, 405 for other methods.
WebResponse serve_asset(const AssetRequest& request, const AssetTable* assets, const LocalOrigin& local);

}  // namespace webshell
