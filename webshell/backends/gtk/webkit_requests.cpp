// The engine's requests of the shell's own schemes, handed to the core and finished with its answers.
#include "webkit_requests.hpp"

#include <utility>

#include <libsoup/soup.h>

#include "gtk_owned.hpp"
#include "webkit_view.hpp"

namespace webshell::gtk {
namespace {

// Assets and answered calls both end here. The body moves into a heap vector that the GBytes owns
// and the stream keeps alive, so the engine can go on reading after this function returns.
void finish_request(WebKitURISchemeRequest* request, WebResponse answer) {
    auto* owned = new std::vector<std::uint8_t>(std::move(answer.body));
    // The free function gets the vector, not its data pointer, because the vector is what was
    // allocated.
    UniqueHandle<GBytes*, &g_bytes_unref> bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
    // Taken from the bytes, since answer.body has been moved from; an empty body gives 0, a known
    // length, not -1 for unknown.
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

    ObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    // Appended, not replaced: a name listed twice is sent twice.
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The request, held by a reference of its own until the endpoint finishes it.
class HeldRequest final : public OpenRequest {
public:
    explicit HeldRequest(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    // Keeps no record of an earlier finish, so the holder must call it once.
    void finish(WebResponse response) override { finish_request(request_.get(), std::move(response)); }

private:
    ObjectRef<WebKitURISchemeRequest> request_;
};

// A string_view must not be built from null. The result borrows `text`, which has to outlive it.
std::string_view text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

// Answered before returning, so the request needs no extra reference.
void serve_asset(WebKitURISchemeRequest* request, const AssetTable* assets, const LocalOrigin& local) {
    const AssetRequest asset{text_or_empty(webkit_uri_scheme_request_get_http_method(request)),
                             text_or_empty(webkit_uri_scheme_request_get_uri(request))};
    finish_request(request, webshell::serve_asset(asset, assets, local));
}

void take_call(CallEndpoint& calls, BackendHost* host, WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const EndpointRequest call{text_or_empty(webkit_uri_scheme_request_get_http_method(request)),
                               text_or_empty(webkit_uri_scheme_request_get_uri(request)), text_or_empty(origin),
                               view ? window_of_view(view) : std::nullopt};
    ObjectRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    BodyReader body;
    // Captures the local stream by reference, so the reader must not be kept beyond take().
    if (stream)
        body = [&stream](std::span<std::uint8_t> buffer) -> std::optional<BodyChunk> {
            gsize got = 0;
            if (!g_input_stream_read_all(stream.get(), buffer.data(), buffer.size(), &got, nullptr, nullptr))
                return std::nullopt;
            // read_all stops short only at the end of the stream. With a 16384-byte buffer, a
            // 20000-byte body gives 16384 and false, then 3616 and true; a body of exactly 16384
            // needs a second read, giving 0 and true.
            return BodyChunk{got, got < buffer.size()};
        };
    // Only the HeldRequest may outlive this call; `call` and `body` borrow from the request and
    // this frame.
    calls.take(host, call, body, std::make_unique<HeldRequest>(request));
}

}  // namespace webshell::gtk
