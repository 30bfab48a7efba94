// A call from web content and its one reply: the arguments, the answer and the reply channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/acl.hpp"
#include "webshell/origin.hpp"

namespace webshell {

// A call's arguments: a JSON object of named arguments, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The one answer to a call: a JSON value, or an error text (sent as a JSON string).
struct Reply {
    bool ok = true;
    nlohmann::json value;
};

// One-shot reply channel, safe to use and drop from any thread. The first answer wins;
// a call whose every handle is dropped unanswered is answered with an error, so every
// call gets exactly one reply.
class Responder {
public:
    using Sink = std::function<void(Reply)>;

    Responder() = default;
    explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(nlohmann::json value) const { send({true, std::move(value)}); }
    void reject(std::string text) const { send({false, nlohmann::json(std::move(text))}); }
    bool answered() const { return state_ && state_->done.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        ~State() {
            if (!done.exchange(true) && sink) sink({false, nlohmann::json("the call ended without an answer")});
        }
        Sink sink;
        std::atomic<bool> done{false};
    };
    void send(Reply r) const {
        if (state_ && !state_->done.exchange(true) && state_->sink) state_->sink(std::move(r));
    }
    std::shared_ptr<State> state_;
};

// A call from web content as the backend reports it. The origin, window and web-view
// labels come from the engine, never from the page.
struct Invocation {
    std::string key;  // "plugin:NAME|OP" or a bare command name
    Payload payload = nlohmann::json::object();
    std::string window_label;
    std::string webview_label;
    Origin origin;  // parsed once where the call arrives (bridge::caller_origin)
    acl::Admitted grants;  // filled by the permission decision
    Responder responder;

    const nlohmann::json* args() const { return std::get_if<nlohmann::json>(&payload); }
};

}  // namespace webshell
