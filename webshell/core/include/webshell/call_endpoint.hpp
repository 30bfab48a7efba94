// The call endpoint: calls from web content arrive as requests of the endpoint's scheme, each finished exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/backend.hpp"
#include "webshell/bridge.hpp"
#include "webshell/task_queue.hpp"
#include "webshell/web_request.hpp"

namespace webshell {

// One engine request that stays open until the endpoint finishes it.
class OpenRequest {
public:
    virtual ~OpenRequest() = default;
    // The answer will come after the engine's handler has returned; false when the
    // engine cannot wait for it (the request is then refused at once).
    virtual bool defer() { return true; }
    // Hands the engine the answer. UI thread, exactly once.
    virtual void finish(WebResponse response) = 0;
};

// A request to the endpoint as the engine reports it.
struct EndpointRequest {
    std::string_view method;
    std::string_view url;            // the whole address
    std::string_view origin_header;  // the Origin the engine sent; empty when none
    std::optional<WindowHandle> window;  // the window whose web view sent it, when known
};

// What the endpoint has done so far; read on the UI thread.
struct CallCounts {
    std::size_t received = 0;  // requests taken, refused ones included
    std::size_t finished = 0;  // requests finished; each exactly once
    std::size_t ended_unanswered = 0;  // of those, finished with an error because no answer could come
    std::size_t in_flight() const { return received - finished; }
};

// One call is POST <endpoint>/<percent-encoded key>[?raw] with the body the bridge
// protocol describes. The caller's origin is the request's Origin header, which page
// script cannot set. Every request is finished exactly once, on the UI thread, whichever
// thread answers, with CORS headers naming the caller so that it can read even its
// refusal. UI thread, except the answers.
class CallEndpoint {
public:
    explicit CallEndpoint(std::shared_ptr<TaskQueue> ui);
    // Finishes what is still open, with an error.
    ~CallEndpoint();
    CallEndpoint(const CallEndpoint&) = delete;
    CallEndpoint& operator=(const CallEndpoint&) = delete;

    // Takes one request: refuses it at once, or hands the call to `host` (nothing: the
    // shell takes no calls now) and keeps `request` open until the call is answered.
    void take(BackendHost* host, const EndpointRequest& request, const BodyReader& body,
              std::unique_ptr<OpenRequest> open);
    // Finishes every open request (of one window) with an error: no answer can reach it
    // any more (the loop has ended, the window has gone).
    void end_open_calls(std::string_view why);
    void end_open_calls(WindowHandle window, std::string_view why);
    const CallCounts& counts() const { return state_->counts; }

    // The answer that finishes a request from the caller named by `origin_header`.
    static WebResponse response_for(const bridge::Response& response, std::string_view origin_header);

private:
    using Id = std::uint64_t;
    struct Open {
        std::unique_ptr<OpenRequest> request;
        std::string origin_header;
        std::optional<WindowHandle> window;
    };
    // Shared with the answers in flight, which find it gone once the endpoint is.
    struct State {
        std::map<Id, Open> open;
        CallCounts counts;
        void finish(Open& call, const bridge::Response& response);
        void answer(Id id, const bridge::Response& response);
        void end(const std::optional<WindowHandle>& window, std::string_view why);
    };

    std::shared_ptr<TaskQueue> ui_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Id next_id_ = 0;
    // The last Origin header and its origin: a page sends the same one with every call.
    std::string last_origin_header_;
    Origin last_origin_;
};

}  // namespace webshell

namespace webshell {

// What every backend does once its loop has stopped: tasks posted before still run
// (another thread may wait on one) and later ones are refused; the calls still open are
// answered with an error, since no answer can reach them now.
void end_of_loop(TaskQueue& tasks, CallEndpoint& calls);

}  // namespace webshell
