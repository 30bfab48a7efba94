// The call bridge's protocol, written once; each engine supplies only its transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "webshell/error.hpp"
#include "webshell/ipc.hpp"
#include "webshell/local_origin.hpp"
#include "webshell/origin.hpp"

// Page side: a non-enumerable, non-writable function window[invoke_name](key, args),
// defined at document start in every frame before page script runs. One call sends
//   path = the percent-encoded key, plus "?raw" when args is an ArrayBuffer or a typed
//          array view (the body is then those bytes);
//   body = the JSON text of args (an object; {} when absent).
// An answer with status 200 resolves the promise with the decoded text ("" is null, JSON
// is parsed, anything else stays text); any other status rejects it with the same, and a
// failed transport rejects it with the engine's error.
namespace webshell::bridge {

// Where calls go with the fetch transport: POST ipc://localhost/<path>, a scheme of its
// own that engines register as secure and CORS-enabled. The engine sets the request's
// Origin header, which page script cannot.
inline constexpr std::string_view kEndpointScheme = "ipc";
inline constexpr std::string_view kEndpointHost = "localhost";
inline constexpr std::string_view kEndpoint = "ipc://localhost/";
// The largest call body the endpoint reads; a larger one is refused unread.
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

// The page-side script. `transport` is a JavaScript expression, evaluated once at
// document start before page script can replace anything, that yields
// function (path, body) -> Promise<answer>, where the answer has a numeric `status` (200
// for success) and a `text()` that yields a Promise<string>, as a fetch Response has.
std::string page_script(std::string_view invoke_name, std::string_view transport);

// The page-side script with the fetch transport to kEndpoint.
std::string fetch_page_script(std::string_view invoke_name);

// `script` wrapped so that it runs only in documents of the local origin (the document's
// own location, which page script cannot redefine).
std::string local_only(std::string_view script, const LocalOrigin& local);

// One call as the page sent it.
struct Request {
    std::string key;
    Payload payload;
};

// Host side: `encoded_key` is the path after the endpoint's "/", decoded exactly once
// (an encoded "%25" stays "%"); `raw` tells a byte payload from JSON arguments.
// Fails with a text for the caller when the key is empty or not valid percent-encoding,
// or the arguments are not JSON.
Result<Request> decode_request(std::string_view encoded_key, bool raw, std::vector<std::uint8_t> body);

// The caller's origin as the engine reported it, parsed once. "null", an empty or an
// unparsable origin is opaque, which the permission decision never admits.
Origin caller_origin(std::string_view reported);

// An answer as a transport carries it: status 200 with the JSON value, or a client
// error status with the error text as a JSON string. Texts that are not UTF-8 are
// replaced, never thrown on.
struct Response {
    int status = 200;
    std::string body;
    bool ok() const { return status == 200; }
};
Response encode_reply(const Reply& reply);
Response refusal(int status, std::string_view text);
// The answer to a call whose body is longer than kMaxBodyBytes: 413, with the limit.
Response body_too_large();

// The path and query of an address of the call endpoint; nothing for any other address
// (another scheme or host, a port, user information).
struct EndpointTarget {
    std::string path;
    std::optional<std::string> query;
    bool operator==(const EndpointTarget&) const = default;
};
// Addresses already in the form the engines hand over ("ipc://localhost/" and letters,
// digits and marks that no URL parser changes) are split as they stand; every other
// address goes through the full parser. Both ways give the same result.
std::optional<EndpointTarget> endpoint_target(std::string_view url);
// The same through the full parser alone.
std::optional<EndpointTarget> endpoint_target_parsed(std::string_view url);

// One request to the endpoint as the engine hands it over: `url` is the whole address,
// `body` what was sent. Gives the decoded call, or the refusal to answer with (405 for a
// method other than POST, 400 for another host or a malformed call).
std::expected<Request, Response> take_endpoint_request(std::string_view method, std::string_view url,
                                                       std::vector<std::uint8_t> body);

// The headers of every endpoint answer besides its content type: the caller, named by
// the Origin it sent, may read even its refusal ("null" callers included).
std::vector<std::pair<std::string, std::string>> endpoint_headers(std::string_view origin_header);

}  // namespace webshell::bridge
