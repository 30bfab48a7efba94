// The call endpoint's request decoding on arbitrary keys and bodies:
// - the key is percent-decoded exactly once ("%2525" gives "%25"), by the rule written
//   out below; a malformed escape or an encoded NUL is refused with its text;
// - JSON arguments come back as the JSON the body holds, a byte payload as the bytes;
// - a key encoded as the page script encodes it (encodeURIComponent) arrives unchanged
//   through the whole endpoint address, the address parser included. Known limit: a key
//   that is "." or ".." becomes a dot segment, which every URL parser (the engine's
//   first) removes, so such a key arrives empty and is refused as having none;
// - an endpoint address split without the parser gives what the parser gives.
//
// Input: a flags byte (bit 0: byte payload), then the key up to the first newline, then
// the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "webshell/bridge.hpp"

namespace {

namespace bridge = webshell::bridge;

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every '%' starts an escape of two hex digits; "%00" is refused.
std::optional<std::string> decode_once(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (s.size() - i < 3 || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
        const char c = static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

// What the page script's encodeURIComponent sends for a key, byte-wise: letters,
// digits and -_.!~*'() stay, every other byte is escaped.
std::string encode_component(std::string_view key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool raw = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nl = rest.find('\n');
    const std::string_view encoded = rest.substr(0, nl);
    const std::string_view body_text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const std::vector<std::uint8_t> body(body_text.begin(), body_text.end());

    // The decoder on the key as given.
    auto request = bridge::decode_request(encoded, raw, body);
    const auto key = decode_once(encoded);
    if (encoded.empty()) {
        FUZZ_CHECK(!request && request.error().message == "the call has no command key", "an empty key was taken");
    } else if (!key) {
        FUZZ_CHECK(!request && request.error().message == "the command key is not valid percent-encoding",
                   "a malformed key was taken");
    } else if (raw) {
        FUZZ_CHECK(request && request->key == *key, "the key was not decoded exactly once");
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request->payload);
        FUZZ_CHECK(bytes && *bytes == body, "the byte payload changed");
    } else {
        const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (json.is_discarded()) {
            FUZZ_CHECK(!request && request.error().message == "the call's arguments are not valid JSON",
                       "arguments that are not JSON were taken");
        } else {
            FUZZ_CHECK(request && request->key == *key, "the key was not decoded exactly once");
            const auto* args = std::get_if<nlohmann::json>(&request->payload);
            FUZZ_CHECK(args && *args == json, "the arguments are not the body's JSON");
        }
    }
    if (request) {
        // Answers built from anything a call carries are well-formed JSON.
        auto reply = bridge::refusal(400, "Command " + request->key + " not found");
        FUZZ_CHECK(!nlohmann::json::parse(reply.body, nullptr, false).is_discarded(), "a reply is not JSON");
    }

    // The whole endpoint on the key as the page encodes it: it arrives as sent.
    const std::string sent(encoded);
    std::string address = std::string(bridge::kEndpoint) + encode_component(sent) + (raw ? "?raw" : "");
    auto taken = bridge::take_endpoint_request("POST", address, body);
    const bool dot_segment = sent == "." || sent == "..";
    const bool json_ok = raw || !nlohmann::json::parse(body.begin(), body.end(), nullptr, false).is_discarded();
    if (sent.empty() || dot_segment) {
        FUZZ_CHECK(!taken && taken.error().status == 400, "a call without a key was taken");
    } else if (sent.find('\0') != std::string::npos) {
        FUZZ_CHECK(!taken && taken.error().status == 400, "a key with an encoded NUL was taken");
    } else if (json_ok) {
        FUZZ_CHECK(taken.has_value(), "a well-formed call was refused");
        FUZZ_CHECK(taken->key == sent, "the key did not arrive as sent");
        FUZZ_CHECK(raw == std::holds_alternative<std::vector<std::uint8_t>>(taken->payload),
                   "the payload kind changed");
    } else {
        FUZZ_CHECK(!taken && taken.error().status == 400, "arguments that are not JSON were taken");
    }

    // The endpoint on the key exactly as given: never a crash, and only the endpoint's own
    // address is taken.
    auto any = bridge::take_endpoint_request("POST", std::string(bridge::kEndpoint) + sent, body);
    if (any) FUZZ_CHECK(any->key.find('\0') == std::string::npos, "a key with a NUL was taken");

    // The split without parsing agrees with the parser, on the endpoint's addresses and on
    // the input as a whole address.
    for (const std::string& url : {address, std::string(bridge::kEndpoint) + sent, std::string(rest)})
        FUZZ_CHECK(bridge::endpoint_target(url) == bridge::endpoint_target_parsed(url),
                   "the unparsed split differs from the parser");
    return 0;
}
