// Absolute address parsing and serialisation: the URL standard's state machine, without a base.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// An absolute web address, parsed as the URL standard parses one without a base:
// leading/trailing C0 controls and spaces are stripped, tabs and newlines removed, the
// scheme lower-cased, hosts in their canonical form (see url_host.hpp), default ports
// dropped, dot segments resolved. Host names beyond ASCII are refused (no IDNA).
struct Url {
    std::string scheme;  // lower case, without ':'
    std::string username;
    std::string password;
    std::string host;  // canonical; empty without authority (mailto:, data:) and for file: without a host
    std::optional<std::uint16_t> port;
    std::string path;  // for hierarchical addresses starts with '/'; otherwise opaque
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_authority = false;  // the host is present (always for file:, maybe empty)

    bool is_special() const;
    // The address in its canonical text form.
    std::string serialize() const;
    // "host[:port]", the port only when it is not the scheme's default.
    std::string host_and_port() const;
    // The serialised Origin::of this address: "scheme://host[:port]", or "null".
    std::string origin() const;
};

// Fails with a short description when `text` is not an absolute address.
std::expected<Url, std::string> parse_url(std::string_view text);

}  // namespace webshell
