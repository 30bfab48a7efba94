// The call bridge's protocol: the page-side script, call decoding, answers and the endpoint's addresses.
#include "webshell/bridge.hpp"

#include <optional>

#include "webshell/percent_encoding.hpp"
#include "webshell/url.hpp"

namespace webshell::bridge {
namespace {

// Carries calls from page script to the shell and the answers back. fetch_page_script supplies the
// transport and page_script wraps it in the function that pages call, which posts a
// percent-encoded key and a body to the endpoint. take_endpoint_request checks the method, splits
// the address and decodes key and arguments. Answers leave as JSON text, and status 200 alone
// makes the page's promise resolve.
std::string json_text(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced instead of throwing, so a value with broken text can still be sent
    // as an answer.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string page_script(std::string_view invoke_name, std::string_view transport) {
    // A JSON string also works as a script literal, so a quote or backslash in the name stays part
    // of the name.
    const std::string name = json_text(std::string(invoke_name));
    // Everything the call path needs is taken before page script can replace it.
    std::string out = R"JS((function () {
  "use strict";
  const name = )JS";
    out += name;
    // A window that already has the property keeps it. Running the script twice in one document
    // thus leaves the first function in place instead of failing on the fixed property.
    out += R"JS(;
  if (Object.prototype.hasOwnProperty.call(window, name)) return;
  const send = ()JS";
    // Inserted as script source, unquoted: it must be an expression giving a function of path and
    // body that returns a promise of a response with status and text().
    out += transport;
    // Buffers and views are sent as they are and marked with "?raw"; other arguments become JSON,
    // with missing ones sent as {}. An empty answer decodes to null, and an answer that is not
    // JSON is passed on as plain text.
    out += R"JS();
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const ArrayBufferType = ArrayBuffer;
  const defineProperty = Object.defineProperty;
  const PromiseType = Promise;
  function decode(text) {
    if (text === "") return null;
    try { return parse(text); } catch (e) { return text; }
  }
  function invoke(key, args) {
    let path = encode(String(key));
    let body;
    if (args instanceof ArrayBufferType || isView(args)) {
      path += "?raw";
      body = args;
    } else {
      body = stringify(args ?? {});
    }
    // Settled by hand, in as few promise steps as the answer needs: a throw from a
    // reaction, or each further step, cost a refused call tens of microseconds in the
    // engine. Whatever fails on the way (the transport, or a response object the page has
    // tampered with) rejects the call.
    return new PromiseType(function (resolve, reject) {
      send(path, body).then(function (response) {
        try {
          const ok = response.status === 200;
          response.text().then(function (text) {
            const value = decode(text);
            if (ok) resolve(value);
            else reject(value);
          }, reject);
        } catch (e) {
          reject(e);
        }
      }, reject);
    });
  }
  defineProperty(window, name, { value: invoke, enumerable: false, configurable: false, writable: false });
})();
)JS";
    return out;
}

std::string fetch_page_script(std::string_view invoke_name) {
    // text/plain keeps the request simple: no CORS preflight per call.
    std::string transport = R"JS((function () {
  const fetchFn = window.fetch.bind(window);
  return function (path, body) {
    return fetchFn(")JS";
    transport += kEndpoint;
    transport += R"JS(" + path, { method: "POST", body: body, headers: { "Content-Type": "text/plain" } });
  };
})())JS";
    return page_script(invoke_name, transport);
}

std::string local_only(std::string_view script, const LocalOrigin& local) {
    // location cannot be redefined by the page, so this tells the document's real address.
    std::string out = "if (location.protocol === " + json_text(local.scheme + ":") +
                      " && location.host === " + json_text(local.host) + ") {\n";
    out += script;
    // The leading newline keeps a script that ends in a line comment from swallowing the closing
    // brace.
    out += "\n}\n";
    return out;
}

Result<Request> decode_request(std::string_view encoded_key, bool raw, std::vector<std::uint8_t> body) {
    if (encoded_key.empty()) return fail("the call has no command key");
    auto key = percent_decode_strict(encoded_key);
    if (!key) return fail("the command key is not valid percent-encoding");
    Request request;
    request.key = std::move(*key);
    if (raw) {
        request.payload = std::move(body);
        return request;
    }
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    // An empty body is malformed too, which is why the page script sends {} for a call without
    // arguments.
    auto args = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (args.is_discarded()) return fail("the call's arguments are not valid JSON");
    request.payload = std::move(args);
    return request;
}

Origin caller_origin(std::string_view reported) { return Origin::parse(reported); }

Response encode_reply(const Reply& reply) { return {reply.ok ? 200 : 400, json_text(reply.value)}; }

Response refusal(int status, std::string_view text) { return {status, json_text(std::string(text))}; }

Response body_too_large() {
    return refusal(413, "the call's arguments exceed " + std::to_string(kMaxBodyBytes) + " bytes");
}

std::optional<EndpointTarget> endpoint_target_parsed(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed || parsed->scheme != kEndpointScheme || parsed->host != kEndpointHost || parsed->port ||
        !parsed->username.empty() || !parsed->password.empty())
        return std::nullopt;
    return EndpointTarget{std::move(parsed->path), std::move(parsed->query)};
}

std::optional<EndpointTarget> endpoint_target(std::string_view url) {
    // Every call goes through here: the engines serialise the address they were given,
    // so the usual one needs no parsing. A byte that a parser could change (a dot, an
    // escaped dot or a slash for path segments, '#', '\\', blanks, controls, anything
    // beyond ASCII) sends the address to the parser.
    static constexpr std::string_view prefix = "ipc://localhost/";
    // Ties the literal to the constants: "ipc" takes the first 3 characters, "://" the next 3 and
    // "localhost" the 9 from offset 6. Changing a constant alone stops the build.
    static_assert(prefix.substr(0, 3) == kEndpointScheme && prefix.substr(6, 9) == kEndpointHost);
    if (!url.starts_with(prefix)) return endpoint_target_parsed(url);
    // Keeps the prefix's last slash, so the path starts with '/' just as the parser's does; the
    // loop starts behind it.
    const std::string_view rest = url.substr(prefix.size() - 1);  // from the path's '/'
    std::size_t question = std::string_view::npos;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        // Only the first '?' splits path from query. A second one is not among the plain
        // characters and sends the address to the parser.
        if (c == '?' && question == std::string_view::npos) {
            question = i;
            continue;
        }
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("%-_~!$&'()*+,;=:@|").find(c) != std::string_view::npos;
        // "%2e" is a dot to the parser: it can make a dot segment.
        const bool escaped_dot =
            c == '%' && i + 2 < rest.size() && rest[i + 1] == '2' && (rest[i + 2] == 'e' || rest[i + 2] == 'E');
        if (!plain || escaped_dot) return endpoint_target_parsed(url);
    }
    if (question == std::string_view::npos) return EndpointTarget{std::string(rest), std::nullopt};
    return EndpointTarget{std::string(rest.substr(0, question)), std::string(rest.substr(question + 1))};
}

std::expected<Request, Response> take_endpoint_request(std::string_view method, std::string_view url,
                                                       std::vector<std::uint8_t> body) {
    if (method != "POST") return std::unexpected(refusal(405, "calls must use POST"));
    auto target = endpoint_target(url);
    if (!target) return std::unexpected(refusal(400, "unknown call endpoint"));
    if (!target->path.starts_with('/')) return std::unexpected(refusal(400, "the call has no command key"));
    // Exactly "raw" selects the unparsed body; with any other query the body has to be JSON.
    auto decoded = decode_request(std::string_view(target->path).substr(1), target->query && *target->query == "raw",
                                  std::move(body));
    if (!decoded) return std::unexpected(refusal(400, decoded.error().message));
    return std::move(*decoded);
}

std::vector<std::pair<std::string, std::string>> endpoint_headers(std::string_view origin_header) {
    std::vector<std::pair<std::string, std::string>> headers{{"X-Content-Type-Options", "nosniff"},
                                                             {"Cache-Control", "no-store"}};
    // A page of another origin can read the answer only if its origin is named here. Vary tells
    // caches that the answer differs by origin.
    if (!origin_header.empty()) {
        headers.emplace_back("Access-Control-Allow-Origin", std::string(origin_header));
        headers.emplace_back("Vary", "Origin");
    }
    return headers;
}

}  // namespace webshell::bridge
