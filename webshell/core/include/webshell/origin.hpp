// Origins as values: read from a reported origin or an address, serialised, compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/url.hpp"

namespace webshell {

// A web origin as a value: scheme, host and port, or opaque (a "null" origin, none, or
// text that names no origin). Two origins are the same when all three parts are; opaque
// origins are equal to each other but match no grant.
class Origin {
public:
    Origin() = default;  // opaque

    // The origin the engine reported for a caller (or of any address): the address's
    // scheme, host and port. Opaque for "null", empty or unparsable text, an address
    // with no host or of file:, and one with user information, which no engine reports.
    static Origin parse(std::string_view text);
    // The origin of a parsed address (user information is no part of it).
    static Origin of(const Url& url);

    bool opaque() const { return scheme_.empty(); }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }  // in the address's canonical form
    std::optional<std::uint16_t> port() const { return port_; }  // none for the scheme's default

    // "scheme://host[:port]", or "null" when opaque.
    std::string serialize() const;

    bool operator==(const Origin&) const = default;

private:
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
};

}  // namespace webshell
