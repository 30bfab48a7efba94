// Host parsing for addresses: domains, IPv4 in all its number forms, IPv6, opaque hosts.
#include "webshell/url_host.hpp"

#include "webshell/percent_encoding.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace webshell {
namespace {

// Turns host text into its canonical string or an error message. parse_host picks the route:
// bracketed text goes through parse_ipv6 and back through serialize_ipv6, an opaque host is only
// checked and escaped, and anything else is percent-decoded, checked and lower-cased as a domain.
// A domain whose last label reads as a number goes on through parse_ipv4 and serialize_ipv4, so
// different spellings of one address end up as the same string. Nothing here keeps state between
// calls.
bool forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default: return false;
    }
}

// Applied to a domain after decoding, so a '%' still present is refused: "%2541" decodes once to
// "%41" and fails here.
bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// The result has at least one element, even for empty input, which is why callers may use back()
// unchecked. Empty labels are kept: "1." gives "1" and "". The views point into s, which must
// outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// One IPv4 number; values beyond 32 bits are kept as "too large" (2^32 + 1 and up).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x10" is 16, "010" is 8, and a lone "0" stays decimal. A bare
    // "0x" leaves no digits for the loop and counts as 0.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // Clamping after each digit keeps value * radix far below 64-bit overflow however long the
    // part is, while the capped value still fails the range checks in parse_ipv4.
    constexpr std::uint64_t cap = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = std::min(value * radix + static_cast<unsigned>(digit), cap);
    }
    return value;
}

// Whether a domain's last label (a trailing empty one aside) reads as a number, which
// makes the whole host an IPv4 address or an error.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Catches labels such as "09", which ipv4_number refuses as octal. They still count as
    // numeric, so parse_host reports an error and does not accept "a.09" as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return ipv4_number(last).has_value();
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    // One trailing dot is allowed, so "1.2.3.4." passes. Other empty parts, as in "1..2", are
    // refused by ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("an IPv4 address has at most four parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::unexpected("invalid IPv4 number");
        numbers.push_back(*n);
    }
    // Each part but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected("IPv4 part out of range");
    // The last part fills the bytes the others leave: one byte with four parts, all four with a
    // single part. For "1.2.3" it has two bytes, so it must be below 65536, and the address is
    // 1.2.0.3.
    const unsigned rest_bytes = 5 - static_cast<unsigned>(numbers.size());
    if (numbers.back() >= (std::uint64_t{1} << (8 * rest_bytes))) return std::unexpected("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift) out.push_back('.');
    }
    return out;
}

// piece is the index of the next 16-bit piece to write, p the read position, and compress the
// piece index just after a "::". Pieces are first written from the front, and those after the "::"
// are moved to the end once their number is known.
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view in) {
    Ipv6Address address{};
    std::size_t piece = 0, p = 0;
    std::optional<std::size_t> compress;
    // Reads past the end give '\0', so the lookahead below needs no separate bounds checks.
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::unexpected("IPv6 address starts with a single ':'");
        p += 2;
        // The "::" takes up one piece by itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        // Keeps every write to address within its eight elements.
        if (piece == 8) return std::unexpected("IPv6 address has too many pieces");
        // The first ':' of an inner "::" was consumed after the preceding piece, so a ':' found
        // here is the second one.
        if (in[p] == ':') {
            if (compress) return std::unexpected("IPv6 address has more than one '::'");
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        // Stops after four hex digits; a fifth is then reported as an invalid character.
        while (length < 4 && p < in.size() && hex_value(in[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::unexpected("invalid IPv4 part in IPv6 address");
            // The digits just read as hex belong to the first decimal number, so step back and
            // read them again in base ten.
            p -= length;
            // The IPv4 part fills two pieces, so it can start at piece 6 at the latest.
            if (piece > 6) return std::unexpected("IPv4 part in IPv6 address comes too late");
            unsigned numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::unexpected("invalid IPv4 part in IPv6 address");
                    }
                }
                if (!is_digit(at(p))) return std::unexpected("invalid IPv4 part in IPv6 address");
                while (is_digit(at(p))) {
                    const unsigned number = static_cast<unsigned>(in[p] - '0');
                    if (!ipv4_piece) {
                        // A first digit of 0 is accepted alone, but any digit after it is a
                        // leading zero and is refused.
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::unexpected("leading zero in IPv4 part of IPv6 address");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    // Tested after each digit, so a long run of digits cannot overflow.
                    if (*ipv4_piece > 255) return std::unexpected("IPv4 part of IPv6 address out of range");
                    ++p;
                }
                // Two decimal numbers share a piece, the first in the high byte: 192.168 becomes
                // 192 * 256 + 168 = 0xc0a8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::unexpected("IPv4 part of IPv6 address too short");
            // The inner loop has read to the end of the input, so an IPv4 part can only come last.
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= in.size()) return std::unexpected("IPv6 address ends in a single ':'");
        } else if (p < in.size()) {
            return std::unexpected("invalid character in IPv6 address");
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first, and leaves zeros in the gap. For
        // "1::2", compress is 2 and piece 3, so one swap exchanges address[2] and address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::unexpected("IPv6 address too short");
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison
    // below lets the first of two equal runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // After an earlier piece its own ':' is already written, so one more completes the
            // "::"; at the start both are needed.
            out += i == 0 ? "::" : ":";
            // Skips all but one piece of the run; the loop's ++i skips that one.
            i += best - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 15;
            // Leading zeros are dropped, but the last digit is written regardless, so a zero piece
            // gives "0" and 0x00a0 gives "a0".
            if (digit || started || shift == 0) {
                out.push_back(digits[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque) {
    // Tested before opaque, so both kinds of host accept a bracketed IPv6 address.
    if (input.starts_with('[')) {
        if (input.size() < 2 || !input.ends_with(']')) return std::unexpected("unclosed IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        // Appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on the latter in
        // release builds.
        std::string host(1, '[');
        host.append(serialize_ipv6(*address)).push_back(']');
        return host;
    }
    if (opaque) {
        // Kept as written, controls, DEL and bytes beyond ASCII escaped.
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(input.size());
        for (char ch : input) {
            const auto c = static_cast<unsigned char>(ch);
            // '%' is not in this set, so escapes already present pass through unchanged.
            if (forbidden_host_code_point(c)) return std::unexpected("forbidden character in host");
            if (c < 0x20 || c >= 0x7f) {
                out.push_back('%');
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
        return out;
    }
    if (input.empty()) return std::unexpected("empty host");
    // Decoding comes before the checks, so "a%2Fb" is refused for its '/', and escaped digits
    // count as digits.
    std::string domain = percent_decode(input);
    for (char& ch : domain) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return std::unexpected("non-ASCII host names are not supported");
        if (forbidden_domain_code_point(c)) return std::unexpected("forbidden character in host");
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    if (ends_in_a_number(domain)) {
        auto address = parse_ipv4(domain);
        if (!address) return std::unexpected(address.error());
        return serialize_ipv4(*address);
    }
    return domain;
}

}  // namespace webshell
