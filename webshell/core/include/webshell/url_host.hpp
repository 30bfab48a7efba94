// Host parsing for addresses: domains, IPv4 in all its number forms, IPv6, opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// A host as written in an address, parsed by the URL standard's host rules and
// returned in its canonical text: a lower-case domain, a dotted IPv4 address, a
// bracketed compressed IPv6 address, or (for schemes that are not special) an opaque
// host with controls and non-ASCII bytes escaped. `opaque` selects the last form.
// Domains beyond ASCII are refused: no IDNA mapping is done.
std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque);

// The standard's IPv4 parser: one to four dot-separated numbers, each decimal, octal
// ("0" prefix) or hexadecimal ("0x" prefix), the last filling the remaining bytes.
std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

// The standard's IPv6 parser (the text between the brackets), "::" and a trailing
// dotted IPv4 part included; serialised with the longest run of two or more zero
// pieces compressed and lower-case hexadecimal.
using Ipv6Address = std::array<std::uint16_t, 8>;
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace webshell
