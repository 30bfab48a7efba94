// The call bridge's host side: how a request's key and body are decoded, which origins
// count as none, and how answers travel; and the page-side script's fixed parts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webshell/bridge.hpp"

namespace {

using nlohmann::json;
namespace bridge = webshell::bridge;

// Copies the bytes without a terminating NUL, so the body is exactly as long as the text.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(BridgeRequest, TheKeyIsDecodedExactlyOnce) {
    struct Case {
        const char* encoded;
        const char* key;
    };
    // In a%2525b the first %25 becomes a percent sign and the following 25b stays, which gives
    // a%25b; a second pass would give a%b. Hex digits are accepted in either case, and a key
    // without escapes passes unchanged.
    const Case cases[] = {
        {"toggle_visibility", "toggle_visibility"},
        {"plugin%3Awindow%7Cshow", "plugin:window|show"},
        {"plugin:window|show", "plugin:window|show"},
        {"a%2525b", "a%25b"},  // not decoded twice
        {"trailing%20", "trailing "},
        {"%ED%95%9C", "\xED\x95\x9C"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        // The false flag selects JSON arguments, so the body must parse for the key to be returned
        // at all.
        auto r = bridge::decode_request(c.encoded, false, bytes("{}"));
        ASSERT_TRUE(r) << c.encoded << ": " << r.error().message;
        EXPECT_EQ(r->key, c.key) << c.encoded;
    }
}

TEST(BridgeRequest, BadKeysAndArgumentsAreRefusedWithAText) {
    struct Case {
        const char* encoded;
        std::string body;
        const char* error;
    };
    // %00 is well-formed hex but is refused all the same, so no key contains a NUL. An empty body
    // is not taken as empty arguments, and text after a complete JSON value is an error.
    const Case cases[] = {
        {"", "{}", "the call has no command key"},
        {"a%", "{}", "the command key is not valid percent-encoding"},
        {"a%2", "{}", "the command key is not valid percent-encoding"},
        {"a%zz", "{}", "the command key is not valid percent-encoding"},
        {"a%00b", "{}", "the command key is not valid percent-encoding"},
        {"key", "{", "the call's arguments are not valid JSON"},
        {"key", "", "the call's arguments are not valid JSON"},
        {"key", "{} trailing", "the call's arguments are not valid JSON"},
    };
    for (const auto& c : cases) {
        auto r = bridge::decode_request(c.encoded, false, bytes(c.body));
        ASSERT_FALSE(r) << c.encoded << " " << c.body;
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(BridgeRequest, ArgumentsAreJsonOrRawBytes) {
    auto json_call = bridge::decode_request("k", false, bytes(R"({"opacity": 0.5, "n": [1, 2]})"));
    ASSERT_TRUE(json_call);
    // Checks which kind the payload holds before std::get, which would throw on the wrong one.
    ASSERT_NE(std::get_if<json>(&json_call->payload), nullptr);
    EXPECT_EQ(std::get<json>(json_call->payload), (json{{"opacity", 0.5}, {"n", {1, 2}}}));

    // Raw bodies are handed on untouched, whatever they hold.
    const std::vector<std::uint8_t> raw = {0, 0xFF, '{', 0x80};
    // These bytes are neither JSON nor UTF-8, so success shows that the raw flag bypasses parsing.
    auto raw_call = bridge::decode_request("k", true, raw);
    ASSERT_TRUE(raw_call);
    ASSERT_NE(std::get_if<std::vector<std::uint8_t>>(&raw_call->payload), nullptr);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw_call->payload), raw);
}

TEST(BridgeEndpoint, OnlyAPostToTheEndpointWithAKeyIsACall) {
    struct Case {
        const char* method;
        const char* url;
        // Also decides how text is read: with 0 it is the expected key, otherwise the expected
        // refusal.
        int status;  // 0: taken
        const char* text;
    };
    // The method is compared exactly, so "post" is refused. In a%2Fb%3Fc?raw the query is split
    // off at the literal question mark before decoding, so the encoded one stays in the key,
    // a/b?c. A port or user name in front of the path makes it another endpoint.
    const Case cases[] = {
        {"POST", "ipc://localhost/plugin%3Awindow%7Chide", 0, "plugin:window|hide"},
        {"POST", "ipc://localhost/a%2Fb%3Fc?raw", 0, "a/b?c"},
        {"GET", "ipc://localhost/toggle_visibility", 405, "calls must use POST"},
        {"post", "ipc://localhost/toggle_visibility", 405, "calls must use POST"},
        {"POST", "ipc://localhost.evil/toggle_visibility", 400, "unknown call endpoint"},
        {"POST", "ipc://localhost:1/toggle_visibility", 400, "unknown call endpoint"},
        {"POST", "ipc://user@localhost/toggle_visibility", 400, "unknown call endpoint"},
        {"POST", "tovarin://localhost/toggle_visibility", 400, "unknown call endpoint"},
        {"POST", "not a url", 400, "unknown call endpoint"},
        {"POST", "ipc://localhost/", 400, "the call has no command key"},
        {"POST", "ipc://localhost/%zz", 400, "the command key is not valid percent-encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        // The body is valid both as JSON and as raw bytes, so only the method and the address can
        // cause a refusal.
        auto r = bridge::take_endpoint_request(c.method, c.url, bytes("{}"));
        if (c.status == 0) {
            ASSERT_TRUE(r) << r.error().body;
            EXPECT_EQ(r->key, c.text);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().status, c.status);
            // A refusal's body is a JSON string, so it is parsed before it is compared with the
            // plain text.
            EXPECT_EQ(json::parse(r.error().body), c.text);
        }
    }
    // "?raw" carries bytes; anything else is JSON.
    auto raw = bridge::take_endpoint_request("POST", "ipc://localhost/k?raw", bytes("{x"));
    ASSERT_TRUE(raw);
    // An unfinished JSON object arrives unchanged, so the query did switch the parser off.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->payload), bytes("{x"));
}

TEST(BridgeEndpoint, AddressesSplitWithoutTheParserAgreeWithIt) {
    struct Case {
        const char* url;
        // No value means that the address is not the call endpoint.
        std::optional<bridge::EndpointTarget> want;
    };
    using T = bridge::EndpointTarget;
    // A target is the path, still percent-encoded, and the query without its question mark. "k?"
    // has an empty query, which differs from having none. Dot segments are resolved even when
    // written as %2E, a fragment is dropped, and a blank becomes %20.
    const Case cases[] = {
        // as the engines hand them over
        {"ipc://localhost/plugin%3Aapp%7Cversion", T{"/plugin%3Aapp%7Cversion", std::nullopt}},
        {"ipc://localhost/k?raw", T{"/k", "raw"}},
        {"ipc://localhost/k?", T{"/k", ""}},
        {"ipc://localhost/", T{"/", std::nullopt}},
        {"ipc://localhost/a|b:c@d!$&'()*+,;=~_-", T{"/a|b:c@d!$&'()*+,;=~_-", std::nullopt}},
        // for the parser: dot segments, more segments, fragments, blanks, letter case
        {"ipc://localhost/a/../b", T{"/b", std::nullopt}},
        {"ipc://localhost/./k", T{"/k", std::nullopt}},
        {"ipc://localhost/%2E", T{"/", std::nullopt}},
        {"ipc://localhost/%2e%2E/k", T{"/k", std::nullopt}},
        {"ipc://localhost/k#x", T{"/k", std::nullopt}},
        {"ipc://localhost/k?raw?x", T{"/k", "raw?x"}},
        {"ipc://localhost/a b", T{"/a%20b", std::nullopt}},
        {" ipc://localhost/k ", T{"/k", std::nullopt}},
        {"IPC://localhost/k", T{"/k", std::nullopt}},
        {"ipc://localhost/k\\x", T{"/k\\x", std::nullopt}},
        // not the endpoint
        {"ipc://localhost:1/k", std::nullopt},
        {"ipc://user@localhost/k", std::nullopt},
        {"ipc://localhostx/k", std::nullopt},
        {"tovarin://localhost/k", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(bridge::endpoint_target_parsed(c.url), c.want);
        // Both functions are held to the same expected value, so a change to either that makes
        // them disagree on one of these addresses fails here.
        EXPECT_EQ(bridge::endpoint_target(c.url), c.want);
    }
}

TEST(BridgeEndpoint, AnswersNameTheCallerOnlyWhenItSentAnOrigin) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Without an origin no access header is sent, only the two fixed ones.
    EXPECT_EQ(bridge::endpoint_headers(""), (Headers{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}}));
    // The text "null" is still an origin that was sent, so it is echoed. Vary tells caches that
    // the answer depends on who asked.
    EXPECT_EQ(bridge::endpoint_headers("null"),
              (Headers{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"},
                       {"Access-Control-Allow-Origin", "null"}, {"Vary", "Origin"}}));
}

TEST(BridgeOrigin, OnlyAParsableOriginCounts) {
    // Besides broken text, this refuses addresses that do parse but have no usable host or carry a
    // user name or password.
    for (std::string_view none : {"", "null", "not an origin", "://x", "file:///x", "data:text/plain,x", "https://u@h",
                                  "https://:p@h", "http://256.0.0.1", "tovarin://"}) {
        const webshell::Origin origin = bridge::caller_origin(none);
        EXPECT_TRUE(origin.opaque()) << none;
        EXPECT_EQ(origin.serialize(), "null") << none;
        // Opaque origins compare equal to a default one here, so equality alone does not tell two
        // such callers apart.
        EXPECT_EQ(origin, webshell::Origin()) << none;
    }
    struct Case {
        std::string_view reported, scheme, host;
        // Empty when the address names no port or names the default one for its scheme.
        std::optional<std::uint16_t> port;
        std::string_view canonical;
    };
    const Case kept[] = {
        {"https://tovarin.dravenko.com", "https", "tovarin.dravenko.com", {}, "https://tovarin.dravenko.com"},
        {"tovarin://localhost", "tovarin", "localhost", {}, "tovarin://localhost"},
        {"http://127.0.0.1:47831", "http", "127.0.0.1", 47831, "http://127.0.0.1:47831"},
        // One origin, however the address spells it.
        {"HTTPS://Example.COM:443/page?q#f", "https", "example.com", {}, "https://example.com"},
        {"http://0x7f.1:80", "http", "127.0.0.1", {}, "http://127.0.0.1"},
        {"http://[0:0::1]:8080", "http", "[::1]", 8080, "http://[::1]:8080"},
        {"blob:https://a.com:8443/uuid", "https", "a.com", 8443, "https://a.com:8443"},
        {"Tovarin://LocalHost", "tovarin", "LocalHost", {}, "tovarin://LocalHost"},
    };
    for (const auto& c : kept) {
        const webshell::Origin origin = bridge::caller_origin(c.reported);
        ASSERT_FALSE(origin.opaque()) << c.reported;
        EXPECT_EQ(origin.scheme(), c.scheme) << c.reported;
        EXPECT_EQ(origin.host(), c.host) << c.reported;
        EXPECT_EQ(origin.port(), c.port) << c.reported;
        EXPECT_EQ(origin.serialize(), c.canonical) << c.reported;
        // The canonical text must parse back to an equal origin, so it can be stored and compared
        // later.
        EXPECT_EQ(webshell::Origin::parse(origin.serialize()), origin) << c.reported;
    }
    // Equal by value: every part counts.
    EXPECT_EQ(bridge::caller_origin("http://127.0.0.1"), bridge::caller_origin("http://2130706433/"));
    // This pair and the next two differ in one part each: the scheme, the port, and the letter
    // case of a custom scheme's host.
    EXPECT_NE(bridge::caller_origin("http://h"), bridge::caller_origin("https://h"));
    EXPECT_NE(bridge::caller_origin("http://h"), bridge::caller_origin("http://h:81"));
    EXPECT_NE(bridge::caller_origin("tovarin://localhost"), bridge::caller_origin("tovarin://LOCALHOST"));
}

TEST(BridgeReply, ValuesAndErrorsTravelAsJson) {
    auto ok = bridge::encode_reply({true, json{{"a", 1}}});
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(json::parse(ok.body), (json{{"a", 1}}));
    // A command without a result still sends a body, the JSON text null, so the receiver can parse
    // every answer.
    EXPECT_EQ(bridge::encode_reply({true, nullptr}).body, "null");

    auto error = bridge::encode_reply({false, json("window main not found")});
    EXPECT_FALSE(error.ok());
    // A failed command is told apart by its status; the body is JSON in both cases.
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(json::parse(error.body), "window main not found");

    auto refused = bridge::refusal(405, "calls must use POST");
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(json::parse(refused.body), "calls must use POST");

    auto too_large = bridge::body_too_large();
    EXPECT_EQ(too_large.status, 413);
    // The limit in the text is 4 * 1024 * 1024 = 4194304 bytes.
    EXPECT_EQ(json::parse(too_large.body), "the call's arguments exceed 4194304 bytes");

    // Bytes that are not UTF-8 (a key echoed in an error) are replaced, not thrown on.
    auto mangled = bridge::encode_reply({false, json(std::string("Command \xFF not found"))});
    // The single byte FF comes back as U+FFFD, which is EF BF BD in UTF-8; the text around it is
    // unchanged.
    EXPECT_EQ(json::parse(mangled.body), "Command \xEF\xBF\xBD not found");
}

TEST(BridgeScript, NamesAreTheCallersAndQuotedSafely) {
    const std::string script = bridge::page_script("__SHELL_INVOKE__", "makeTransport()");
    EXPECT_NE(script.find(R"(const name = "__SHELL_INVOKE__";)"), std::string::npos);
    // The transport argument is inserted as code, in parentheses, while the name before it becomes
    // a quoted string. Callers must therefore pass a valid script expression here.
    EXPECT_NE(script.find("const send = (makeTransport());"), std::string::npos);
    // A name that would break out of the string literal stays inside it.
    const std::string odd = bridge::page_script("a\"; alert(1); \"", "t");
    // Each quote in the name gets a backslash, so the literal ends only at the quote the script
    // itself adds.
    EXPECT_NE(odd.find(R"(const name = "a\"; alert(1); \"";)"), std::string::npos);

    const std::string local = bridge::local_only("run();", {"shell", "app"});
    // The scheme is given without a colon, but location.protocol includes one, so "shell" has to
    // be compared as "shell:". Scheme and host must both match before the wrapped code runs.
    EXPECT_TRUE(local.starts_with(R"(if (location.protocol === "shell:" && location.host === "app") {)")) << local;
    EXPECT_NE(local.find("run();"), std::string::npos);
}

}  // namespace
