// The call endpoint: calls from web content arrive as requests of the ipc scheme, each finished exactly once.
#include "webkit_ipc_scheme.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

#include "webkit_engine.hpp"
#include "webkit_scheme_reply.hpp"
#include "webkit_view.hpp"

namespace webshell::gtk {
namespace {

// The body, read in chunks; nothing when it is longer than `limit` (then read no further).
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    std::vector<std::uint8_t> out;
    ObjectRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return out;
    std::uint8_t chunk[16384];
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &got, nullptr, nullptr)) break;
        if (out.size() + got > limit) return std::nullopt;
        out.insert(out.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    return out;
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

}  // namespace

CallEndpoint::CallEndpoint(EngineHost& host, std::shared_ptr<TaskQueue> tasks)
    : host_(host), tasks_(std::move(tasks)) {}

CallEndpoint::~CallEndpoint() { end_open_calls("the shell ended before the call was answered"); }

void CallEndpoint::finish(WebKitURISchemeRequest* request, const std::string& origin_header,
                          const bridge::Response& response) {
    finish_request(request, response.status, "application/json", {response.body.begin(), response.body.end()},
                   bridge::endpoint_headers(origin_header));
    ++counts_.finished;
}

void CallEndpoint::answer(Id id, const bridge::Response& response) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    Open call = std::move(it->second);
    open_.erase(it);
    finish(call.request.get(), call.cors_origin, response);
}

void CallEndpoint::end_open_calls(std::string_view why) {
    auto open = std::exchange(open_, {});
    const auto response = bridge::encode_reply(Reply{false, nlohmann::json(std::string(why))});
    for (auto& [_, call] : open) {
        finish(call.request.get(), call.cors_origin, response);
        ++counts_.ended_unanswered;
    }
}

void CallEndpoint::take(WebKitURISchemeRequest* request) {
    ++counts_.received;
    const std::string origin_header = header(request, "Origin");

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // At most the limit is read, and before the method, the key or the caller is looked at.
    auto body = read_body(request, bridge::kMaxBodyBytes);
    if (!body) return finish(request, origin_header, bridge::body_too_large());
    auto decoded = bridge::take_endpoint_request(method ? method : "", uri ? uri : "", std::move(*body));
    if (!decoded) return finish(request, origin_header, decoded.error());

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto window = view ? window_of_view(view) : std::nullopt;
    BackendHost* host = host_.host();
    if (!window || !host)
        return finish(request, origin_header, bridge::refusal(400, "the call does not come from a known web view"));

    const Id id = ++next_id_;
    open_.emplace(id, Open{ObjectRef<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                           origin_header});
    Invocation call;
    call.key = std::move(decoded->key);
    call.payload = std::move(decoded->payload);
    if (origin_header != last_origin_header_) {
        last_origin_ = bridge::caller_origin(origin_header);
        last_origin_header_ = origin_header;
    }
    call.origin = last_origin_;
    // Through the queue: at once when answered on the UI thread (most calls answer
    // inside on_call, and a turn of the loop would only add latency), queued from other
    // threads. Refused once the loop has ended: the request is then finished by
    // end_open_calls.
    call.responder = Responder([this, id, tasks = tasks_](Reply reply) {
        tasks->run_or_post([this, id, response = bridge::encode_reply(reply)] { answer(id, response); });
    });
    host->on_call(*window, std::move(call));
}

}  // namespace webshell::gtk
