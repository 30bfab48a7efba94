// The local origin's content: the embedded asset table answered to the engine's requests.
#include "webshell/asset_server.hpp"

#include <string>

#include "webshell/url.hpp"

namespace webshell {
namespace {

// Answers requests for the local origin from the embedded assets. serve_asset checks the address,
// then the method, then the remote_subresource flag, and only then finds and decompresses the
// file. A foreign address therefore gets 404 even with a method that would otherwise give 405.
WebResponse text_response(int status, std::string_view text, HttpHeaders headers) {
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    return {status, "text/plain; charset=utf-8", {text.begin(), text.end()}, std::move(headers)};
}

WebResponse not_found() { return text_response(404, "not found", {}); }

}  // namespace

WebResponse serve_asset(const AssetRequest& request, const AssetTable* assets, const LocalOrigin& local) {
    auto url = parse_url(request.url);
    if (!assets || !url || url->scheme != local.scheme || url->host != local.host || url->port ||
        !url->username.empty() || !url->password.empty())
        return not_found();
    if (request.method != "GET" && request.method != "HEAD")
        return text_response(405, "method not allowed", {{"Allow", "GET, HEAD"}});
    if (request.remote_subresource) return not_found();
    // Query and fragment play no part: "/index.html?v=2" finds "/index.html". Only the root maps
    // to the index page; "/docs/" is looked up as it stands.
    std::string path = url->path.empty() ? "/" : std::move(url->path);
    if (path == "/") path = "/index.html";
    const AssetEntry* entry = assets->find(path);
    auto bytes = entry ? brotli_decompress(entry->stored) : std::nullopt;
    if (!bytes) return not_found();
    return {200, std::string(entry->content_type), std::move(*bytes), {{"X-Content-Type-Options", "nosniff"}}};
}

}  // namespace webshell
