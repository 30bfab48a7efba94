#include "webkit_ipc_scheme.hpp"

#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "webkit_scheme_reply.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

Headers reply_headers(const std::string& origin) {
    Headers h{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    // Without it the caller could not read even its refusal.
    if (!origin.empty()) {
        h.emplace_back("Access-Control-Allow-Origin", origin);
        h.emplace_back("Vary", "Origin");
    }
    return h;
}

void finish_json(WebKitURISchemeRequest* request, const std::string& origin, const Reply& reply) {
    std::string text = reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    finish_request(request, reply.ok ? 200 : 400, "application/json", {text.begin(), text.end()},
                   reply_headers(origin));
}

void refuse(WebKitURISchemeRequest* request, const std::string& origin, int status, std::string text) {
    std::string body = nlohmann::json(std::move(text)).dump();
    finish_request(request, status, "application/json", {body.begin(), body.end()}, reply_headers(origin));
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> out;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return out;
    std::uint8_t chunk[16384];
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr)) break;
        out.insert(out.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    g_object_unref(stream);
    return out;
}

// Runs on the UI thread; the request stays referenced until then.
struct PendingReply {
    RequestRef request;
    std::string origin;
    Reply reply;
};

gboolean finish_pending(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    finish_json(pending->request.get(), pending->origin, pending->reply);
    return G_SOURCE_REMOVE;
}

}  // namespace

void handle_call(WebKitURISchemeRequest* request, ViewDirectory& views) {
    std::string header_origin;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* value = soup_message_headers_get_one(headers, "Origin")) header_origin = value;

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        refuse(request, header_origin, 405, "calls must use POST");
        return;
    }
    auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    if (!url || url->host != "localhost" || url->port || !url->username.empty()) {
        refuse(request, header_origin, 400, "unknown call endpoint");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!path || *path != '/') {
        refuse(request, header_origin, 400, "the call has no command key");
        return;
    }
    // Decoded exactly once: an encoded "%25" stays "%", a trailing "%20" stays a blank.
    char* decoded = g_uri_unescape_string(path + 1, nullptr);
    if (!decoded) {
        refuse(request, header_origin, 400, "the command key is not valid percent-encoding");
        return;
    }
    std::string key = decoded;
    g_free(decoded);

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto labels = view ? views.labels_of(view) : std::nullopt;
    BackendHost* host = views.host();
    if (!labels || !host) {
        refuse(request, header_origin, 400, "the call does not come from a known web view");
        return;
    }

    Invocation call;
    call.key = std::move(key);
    auto body = read_body(request);
    if (url->query && *url->query == "raw") {
        call.payload = std::move(body);
    } else {
        auto args = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (args.is_discarded()) {
            refuse(request, header_origin, 400, "the call's arguments are not valid JSON");
            return;
        }
        call.payload = std::move(args);
    }
    // "null" and unparsable origins count as no origin: the decision refuses them.
    call.origin = header_origin != "null" && parse_url(header_origin) ? header_origin : std::string();
    call.window_label = std::move(labels->window);
    call.webview_label = std::move(labels->webview);

    RequestRef ref(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    call.responder = Responder([ref, origin = header_origin](Reply reply) {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_pending,
                                   new PendingReply{ref, origin, std::move(reply)},
                                   [](gpointer p) { delete static_cast<PendingReply*>(p); });
    });
    host->on_call(std::move(call));
}

}  // namespace webshell::gtk
