// The local origin's scheme: the embedded asset table served to the engine.
#include "webkit_asset_scheme.hpp"

#include <string>

#include "webkit_scheme_reply.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {
namespace {

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Used for a foreign address as well as for a missing asset, so the page sees the same answer for
// both.
void not_found(WebKitURISchemeRequest* request) {
    finish_request(request, 404, "text/plain; charset=utf-8", text_bytes("not found"),
                   {{"X-Content-Type-Options", "nosniff"}});
}

}  // namespace

void serve_asset(WebKitURISchemeRequest* request, const AssetTable* assets, const LocalOrigin& local) {
    // The address must name the local host alone: a port, user name or password makes it a 404, as
    // does a missing asset table.
    auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    if (!assets || !url || url->host != local.host || url->port || !url->username.empty() ||
        !url->password.empty()) {
        not_found(request);
        return;
    }
    // A request whose method is not reported is treated like GET.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
        finish_request(request, 405, "text/plain; charset=utf-8", text_bytes("method not allowed"),
                       {{"Allow", "GET, HEAD"}, {"X-Content-Type-Options", "nosniff"}});
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    // Only the root is mapped to a page; "/docs/" is looked up as it stands.
    if (path == "/") path = "/index.html";

    auto bytes = assets->get(path);
    if (!bytes) {
        not_found(request);
        return;
    }
    // The type comes from the path after that mapping, so "/" is typed as "/index.html".
    finish_request(request, 200, content_type_for(path), std::move(*bytes), {{"X-Content-Type-Options", "nosniff"}});
}

}  // namespace webshell::gtk
