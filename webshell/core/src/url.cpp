#include "webshell/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace webshell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (set) {
        case EncodeSet::Fragment: return c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::Path:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case EncodeSet::Userinfo:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                   c == '\\' || c == ']' || c == '^' || c == '|';
    }
    return false;
}

std::string percent_encode(std::string_view s, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool forbidden_host_char(unsigned char c, bool special) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        case '%': return special;
        default: return special && (c < 0x20 || c == 0x7f);
    }
}

bool single_dot(std::string_view seg) { return seg == "." || seg == "%2e" || seg == "%2E"; }
bool double_dot(std::string_view seg) {
    if (seg.size() == 2) return seg == "..";
    if (seg.size() == 4) {
        std::string l;
        for (char c : seg) l.push_back(lower(c));
        return l == ".%2e" || l == "%2e.";
    }
    return seg.size() == 6 && (seg == "%2e%2e" || seg == "%2E%2E" || seg == "%2e%2E" || seg == "%2E%2e");
}

// Splits a hierarchical path into segments and resolves "." and "..".
std::string normalize_path(std::string_view raw, bool special) {
    std::string path(raw);
    if (special) std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    std::size_t pos = (!path.empty() && path[0] == '/') ? 1 : 0;
    std::vector<std::string> segments;
    while (true) {
        std::size_t end = path.find('/', pos);
        std::string_view seg = std::string_view(path).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool last = end == std::string::npos;
        if (double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (single_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            segments.emplace_back(percent_encode(seg, EncodeSet::Path));
        }
        if (last) break;
        pos = end + 1;
    }
    for (auto& s : segments) {
        out.push_back('/');
        out += s;
    }
    if (out.empty()) out.push_back('/');
    return out;
}

std::expected<void, std::string> parse_authority(std::string_view auth, Url& url, bool special) {
    std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        std::size_t colon = info.find(':');
        url.username = percent_encode(info.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            url.password = percent_encode(info.substr(colon + 1), EncodeSet::Userinfo);
        auth.remove_prefix(at + 1);
    }
    std::string_view host = auth, port;
    bool port_given = false;
    if (!auth.empty() && auth[0] == '[') {
        std::size_t close = auth.find(']');
        if (close == std::string_view::npos) return std::unexpected("unclosed IPv6 address");
        host = auth.substr(0, close + 1);
        std::string_view rest = auth.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::unexpected("unexpected text after IPv6 address");
            port = rest.substr(1);
            port_given = true;
        }
        for (char c : host.substr(1, host.size() - 2))
            if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
                return std::unexpected("invalid IPv6 address");
    } else {
        std::size_t colon = auth.find(':');
        if (colon != std::string_view::npos) {
            host = auth.substr(0, colon);
            port = auth.substr(colon + 1);
            port_given = true;
        }
    }
    if (!port.empty()) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || ptr != port.data() + port.size() || value > 65535)
            return std::unexpected("invalid port");
        if (default_port(url.scheme) != std::optional<std::uint16_t>(static_cast<std::uint16_t>(value)))
            url.port = static_cast<std::uint16_t>(value);
    }
    // Only a literal bracket makes an IPv6 address (checked above); an escaped one
    // decodes to a forbidden character like any other.
    const bool bracketed = !host.empty() && host.front() == '[';
    std::string h = special ? percent_decode(host) : std::string(host);
    std::string checked;
    checked.reserve(h.size());
    for (char ch : h) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return std::unexpected("non-ASCII host names are not supported");
        if (!bracketed && forbidden_host_char(c, special)) return std::unexpected("forbidden character in host");
        if (special) {
            checked.push_back(lower(ch));
        } else if (c < 0x20 || c == 0x7f) {
            // Controls in an opaque host are escaped, or the canonical form would lose them.
            checked += percent_encode(std::string_view(&ch, 1), EncodeSet::Fragment);
        } else {
            checked.push_back(ch);
        }
    }
    h = std::move(checked);
    if (special && url.scheme != "file" && h.empty()) return std::unexpected("empty host");
    // Credentials or a port need a host to belong to, for every scheme.
    if (h.empty() && (at != std::string_view::npos || port_given)) return std::unexpected("empty host");
    if (special && !h.empty() && h.back() == '.' && h.size() == 1) return std::unexpected("invalid host");
    url.host = std::move(h);
    return {};
}

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host_and_port();
    } else if (path.starts_with("//")) {
        // Otherwise the path's first segment would read back as a host.
        out += "/.";
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (!has_authority || host.empty() || scheme == "file") return "null";
    std::string out = scheme;
    out += "://";
    out += host_and_port();
    return out;
}

std::string Url::host_and_port() const {
    std::string out = host;
    if (port) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    std::string_view in(input);
    if (in.empty() || !is_alpha(in[0])) return std::unexpected("no scheme");
    std::size_t i = 1;
    while (i < in.size() && (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
        ++i;
    if (i >= in.size() || in[i] != ':') return std::unexpected("no scheme");

    Url url;
    url.scheme.reserve(i);
    for (char c : in.substr(0, i)) url.scheme.push_back(lower(c));
    std::string_view rest = in.substr(i + 1);
    const bool special = url.is_special();
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

    // Fragment and query split off first; they never hold authority or path.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        url.query = percent_encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, q);
    }

    bool authority = false;
    if (special && url.scheme != "file") {
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
        authority = true;
    } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        authority = true;
    }

    if (authority) {
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end])) ++end;
        if (auto ok = parse_authority(rest.substr(0, end), url, special); !ok) return std::unexpected(ok.error());
        url.has_authority = true;
        rest.remove_prefix(end);
        url.path = (rest.empty() && !special) ? std::string() : normalize_path(rest, special);
    } else if (special || (!rest.empty() && rest[0] == '/')) {
        url.path = normalize_path(rest, special);
    } else {
        // Opaque path (mailto:, tel:, javascript:, data:): kept as written, controls encoded.
        std::string opaque;
        for (char ch : rest) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c >= 0x7f) {
                opaque += percent_encode(std::string_view(&ch, 1), EncodeSet::Fragment);
            } else {
                opaque.push_back(ch);
            }
        }
        url.path = std::move(opaque);
    }
    return url;
}

}  // namespace webshell
