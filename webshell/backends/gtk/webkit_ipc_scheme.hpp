// The call endpoint: calls from web content arrive as requests of the ipc scheme, each finished exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "gtk_owned.hpp"
#include "gtk_task_queue.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk {

class EngineHost;

// The endpoint's scheme, as the engine's registration calls take it.
inline constexpr const char* kIpcScheme = "ipc";
static_assert(std::string_view(kIpcScheme) == bridge::kEndpointScheme);

// What the endpoint has done so far; tests read it on the UI thread.
struct CallCounts {
    std::size_t received = 0;  // requests taken, refused ones included
    std::size_t finished = 0;  // requests finished; each exactly once
    std::size_t ended_unanswered = 0;  // of those, finished with an error because the loop ended first
    std::size_t in_flight() const { return received - finished; }
};

// One call is POST ipc://localhost/<percent-encoded key>[?raw] with the body the bridge
// protocol describes. The caller's origin is the request's Origin header, which page
// script cannot set; the window is the one whose web view sent the request. Every
// request is finished exactly once, on the UI thread, whichever thread answers, and
// with CORS headers naming the caller so that it can read even its refusal.
class CallEndpoint {
public:
    CallEndpoint(EngineHost& host, std::shared_ptr<TaskQueue> tasks);
    // Finishes what is still open, with an error.
    ~CallEndpoint();
    CallEndpoint(const CallEndpoint&) = delete;
    CallEndpoint& operator=(const CallEndpoint&) = delete;

    // The scheme handler: takes one request.
    void take(WebKitURISchemeRequest* request);
    // Finishes every open request with an error: no answer can reach it any more
    // (the loop has ended).
    void end_open_calls(std::string_view why);
    const CallCounts& counts() const { return counts_; }

private:
    using Id = std::uint64_t;
    struct Open {
        ObjectRef<WebKitURISchemeRequest> request;
        std::string cors_origin;
    };

    void finish(WebKitURISchemeRequest* request, const std::string& cors_origin, const bridge::Response& response);
    // Finishes the open request `id` and forgets it; a request already finished stays so.
    void answer(Id id, const bridge::Response& response);

    EngineHost& host_;
    std::shared_ptr<TaskQueue> tasks_;
    std::map<Id, Open> open_;  // UI thread only
    Id next_id_ = 0;
    // The last Origin header and what it names: a page sends the same one with every call.
    std::string last_origin_header_;
    Origin last_origin_;
    CallCounts counts_;
};

}  // namespace webshell::gtk
