// The call endpoint: calls from web content arrive as requests of the endpoint's scheme, each finished exactly once.
#include "webshell/call_endpoint.hpp"

#include <utility>

#include "webshell/log.hpp"

namespace webshell {
namespace {

// The Origin header as the engine sent it, for the debug lines.
std::string origin_text(std::string_view header) {
    return header.empty() ? std::string("(no Origin)") : std::string(header);
}

}  // namespace

CallEndpoint::CallEndpoint(std::shared_ptr<TaskQueue> ui) : ui_(std::move(ui)) {}

CallEndpoint::~CallEndpoint() { end_open_calls("the shell ended before the call was answered"); }

WebResponse CallEndpoint::response_for(const bridge::Response& response, std::string_view origin_header) {
    return {response.status, "application/json", {response.body.begin(), response.body.end()},
            bridge::endpoint_headers(origin_header)};
}

void CallEndpoint::State::finish(Open& call, const bridge::Response& response) {
    call.request->finish(response_for(response, call.origin_header));
    ++counts.finished;
}

void CallEndpoint::State::answer(Id id, const bridge::Response& response) {
    auto it = open.find(id);
    if (it == open.end()) return;  // already finished
    Open call = std::move(it->second);
    open.erase(it);
    finish(call, response);
}

void CallEndpoint::State::end(const std::optional<WindowHandle>& window, std::string_view why) {
    const auto response = bridge::encode_reply(Reply{false, nlohmann::json(std::string(why))});
    for (auto it = open.begin(); it != open.end();) {
        if (window && it->second.window != window) {
            ++it;
            continue;
        }
        Open call = std::move(it->second);
        it = open.erase(it);
        finish(call, response);
        ++counts.ended_unanswered;
    }
}

void CallEndpoint::end_open_calls(std::string_view why) { state_->end(std::nullopt, why); }

void CallEndpoint::end_open_calls(WindowHandle window, std::string_view why) { state_->end(window, why); }

void CallEndpoint::take(BackendHost* host, const EndpointRequest& request, const BodyReader& body,
                        std::unique_ptr<OpenRequest> open) {
    State& state = *state_;
    ++state.counts.received;
    auto refuse = [&](const bridge::Response& response) {
        if (log::debug_enabled())
            log::debug("call " + std::string(request.method) + " from " + origin_text(request.origin_header) +
                       " refused with " + std::to_string(response.status));
        open->finish(response_for(response, request.origin_header));
        ++state.counts.finished;
    };
    // A CORS preflight is never needed by the page's own calls (a text/plain POST), but
    // an engine that sends one anyway gets the same headers, so the call can follow.
    if (request.method == "OPTIONS") {
        WebResponse preflight{204, "text/plain", {}, bridge::endpoint_headers(request.origin_header)};
        preflight.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        preflight.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        open->finish(std::move(preflight));
        ++state.counts.finished;
        return;
    }
    // A call whose body the engine did not hand over is refused, never run with nothing.
    if (request.method == "POST" && !body) return refuse(bridge::refusal(400, "the call's body did not arrive"));
    // At most the limit is read, and before the method, the key or the caller is looked at.
    auto bytes = read_body(body, bridge::kMaxBodyBytes);
    if (!bytes) return refuse(bridge::body_too_large());
    const std::size_t body_bytes = bytes->size();
    auto decoded = bridge::take_endpoint_request(request.method, request.url, std::move(*bytes));
    if (!decoded) return refuse(decoded.error());
    // What the engine really sends, never what the call carries.
    if (log::debug_enabled())
        log::debug("call " + std::string(request.method) + " " + decoded->key + " from " +
                   origin_text(request.origin_header) + ", body " + std::to_string(body_bytes) +
                   " bytes");
    if (!request.window) return refuse(bridge::refusal(400, "the call does not come from a known web view"));
    if (!host || !open->defer()) return refuse(bridge::refusal(400, "the call cannot be taken now"));

    const Id id = ++next_id_;
    state.open.emplace(id, Open{std::move(open), std::string(request.origin_header), request.window});
    Invocation call;
    call.key = std::move(decoded->key);
    call.payload = std::move(decoded->payload);
    if (request.origin_header != last_origin_header_) {
        last_origin_ = bridge::caller_origin(request.origin_header);
        last_origin_header_ = request.origin_header;
    }
    call.origin = last_origin_;
    // Through the queue: at once when answered on the UI thread (most calls answer inside
    // on_call, and a turn of the loop would only add latency), queued from other threads.
    // Refused once the loop has ended: the request is then finished by end_open_calls.
    call.responder = Responder([weak = std::weak_ptr<State>(state_), id, ui = ui_](Reply reply) {
        ui->run_or_post([weak, id, response = bridge::encode_reply(reply)] {
            if (auto state = weak.lock()) state->answer(id, response);
        });
    });
    host->on_call(*request.window, std::move(call));
}

}  // namespace webshell

namespace webshell {

void end_of_loop(TaskQueue& tasks, CallEndpoint& calls) {
    tasks.finish();
    calls.end_open_calls("the event loop ended before the call was answered");
}

}  // namespace webshell
