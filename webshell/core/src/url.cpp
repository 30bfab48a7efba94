// Absolute address parsing and serialisation: the URL standard's state machine, without a base.
#include "webshell/url.hpp"

#include <vector>

#include "webshell/origin.hpp"
#include "webshell/url_host.hpp"

namespace webshell {
namespace {

// Turns address text into a Url with normalised parts, and a Url back into text. parse_url() walks
// the cleaned input one character at a time through the states of State, gathering a part in
// buffer and moving it into the Url when a delimiter ends it. Stepping p back hands the same
// character to the next state, on which many transitions rely. Path segments are gathered apart so
// that dot segments can remove earlier ones, and are joined at the end. Errors end the parse at
// once with a message.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// parse_url() drops a port equal to this one. A scheme without a default, "file" among them, gives
// nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be escaped in the given part of an address. Bytes from 0x7f up always
// are, so a UTF-8 letter is escaped byte by byte: C3 A9 becomes "%C3%A9". The percent sign is in
// none of the sets, so escapes already in the input are kept rather than escaped twice.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c >= 0x7f) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::Path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case EncodeSet::Userinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                   c == '\\' || c == ']' || c == '^' || c == '|';
    }
    return false;
}

void append_encoded(std::string& out, char ch, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
        out.push_back('%');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    } else {
        out.push_back(ch);
    }
}

// Only the first argument is lowered, so lower_b must be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view lower_b) {
    if (a.size() != lower_b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower_b[i]) return false;
    return true;
}

bool single_dot(std::string_view seg) { return seg == "." || ascii_iequals(seg, "%2e"); }
// A dot written as an escape counts as a dot, so "%2E." climbs a level just as ".." does.
bool double_dot(std::string_view seg) {
    return seg == ".." || ascii_iequals(seg, ".%2e") || ascii_iequals(seg, "%2e.") || ascii_iequals(seg, "%2e%2e");
}

// "C:" or "C|" (a drive as written), and "C:" alone once normalised.
bool windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// The steps of the parse. Those named after a part collect it; the others only decide from slashes
// which part comes next.
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        // The colon depends on the password alone: a password without a user name is written as
        // ":p@".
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

std::string Url::origin() const { return Origin::of(*this).serialize(); }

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
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host.
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    bool special = false, at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    std::vector<std::string> segments;
    bool opaque_path = false;
    // Signed, because p is stepped back and compared with it.
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    // Looking past the end gives a null character, which matches no delimiter, so states may peek
    // at p + 1 freely.
    auto char_at = [&](std::ptrdiff_t i) { return i < size ? input[static_cast<std::size_t>(i)] : '\0'; };
    // In special schemes a backslash separates like a slash; in others it is an ordinary
    // character.
    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    // The end of input gets a round of its own, with eof set and c null, so that the last part is
    // closed like any other.
    for (std::ptrdiff_t p = 0;; ++p) {
        const bool eof = p >= size;
        const char c = eof ? '\0' : input[static_cast<std::size_t>(p)];
        switch (state) {
            case State::SchemeStart:
                if (!eof && is_alpha(c)) {
                    buffer.push_back(lower(c));
                    state = State::Scheme;
                } else {
                    return std::unexpected("no scheme");
                }
                break;
            case State::Scheme:
                if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer.push_back(lower(c));
                } else if (!eof && c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    special = url.is_special();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (char_at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        // Skips the slash just seen, so PathOrAuthority looks at the character
                        // after it: a second slash starts a host, anything else a path.
                        ++p;
                    } else {
                        // No slash follows the scheme, as in "mailto:a@b": the rest is kept as one
                        // piece, without segments or dot handling.
                        opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    return std::unexpected("no scheme");
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && char_at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (eof || (c != '/' && c != '\\')) {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::PathOrAuthority:
                if (!eof && c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::Authority:
                if (!eof && c == '@') {
                    // An earlier "@" turns out to belong to the credentials and is put back
                    // escaped. For "u@v@h" the first "@" stores "u", the second turns the buffer
                    // into "%40v", and the user name ends as "u%40v".
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first colon separates name from password; later ones are
                        // escaped, so "u:p:q@h" has the password "p%3Aq".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (eof || c == '?' || c == '#' || is_slash(c)) {
                    if (at_sign_seen && buffer.empty()) return std::unexpected("credentials without a host");
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer.push_back(c);
                }
                break;
            case State::Host:
                // Colons inside brackets belong to an IPv6 address: in "[::1]:81" only the one
                // after the bracket starts the port.
                if (!eof && c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::unexpected("empty host");
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::unexpected(host.error());
                    url.host = std::move(*host);
                    url.has_authority = true;
                    buffer.clear();
                    state = State::Port;
                } else if (eof || c == '?' || c == '#' || is_slash(c)) {
                    --p;
                    if (special && buffer.empty()) return std::unexpected("empty host");
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::unexpected(host.error());
                    url.host = std::move(*host);
                    url.has_authority = true;
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(c);
                }
                break;
            case State::Port:
                if (!eof && is_digit(c)) {
                    buffer.push_back(c);
                } else if (eof || c == '?' || c == '#' || is_slash(c)) {
                    if (!buffer.empty()) {
                        // Leading zeros are allowed; the value must fit 16 bits.
                        std::uint32_t value = 0;
                        for (char d : buffer) {
                            value = value * 10 + static_cast<std::uint32_t>(d - '0');
                            // Checking after each digit keeps value at 655359 or less, so a long
                            // run of digits cannot overflow it.
                            if (value > 65535) return std::unexpected("invalid port");
                        }
                        const auto port = static_cast<std::uint16_t>(value);
                        if (default_port(url.scheme) != port) url.port = port;
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::unexpected("invalid port");
                }
                break;
            case State::File:
                url.host.clear();
                url.has_authority = true;
                if (!eof && (c == '/' || c == '\\')) {
                    state = State::FileSlash;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileSlash:
                if (!eof && (c == '/' || c == '\\')) {
                    state = State::FileHost;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileHost:
                if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // The delimiter is left for the next state, which needs it to end the drive
                    // letter or start the path.
                    --p;
                    if (windows_drive_letter(buffer)) {
                        // "file://C:/" names a drive, not a host: the buffer starts the path.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host.clear();
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return std::unexpected(host.error());
                        url.host = *host == "localhost" ? std::string() : std::move(*host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (eof || (c != '/' && c != '\\')) --p;
                } else if (!eof && c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (!eof && c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                } else if (!eof) {
                    state = State::Path;
                    // A slash here is consumed, since the joining at the end writes one before
                    // each segment.
                    if (c != '/') --p;
                }
                break;
            case State::Path:
                if (eof || is_slash(c) || c == '?' || c == '#') {
                    const bool slash = !eof && is_slash(c);
                    if (double_dot(buffer)) {
                        // A drive letter is the root of a file: path; ".." stops there.
                        if (!(url.scheme == "file" && segments.size() == 1 &&
                              normalized_windows_drive_letter(segments[0])) &&
                            !segments.empty())
                            segments.pop_back();
                        // A final dot segment leaves an empty segment so that the path ends in a
                        // slash: "/a/b/.." drops "b" and becomes "/a/". With a slash after it, the
                        // next segment follows anyway, so "/a/../b" is "/b".
                        if (!slash) segments.emplace_back();
                    } else if (single_dot(buffer)) {
                        if (!slash) segments.emplace_back();
                    } else {
                        if (url.scheme == "file" && segments.empty() && windows_drive_letter(buffer)) buffer[1] = ':';
                        segments.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (!eof && c == '?') {
                        url.query.emplace();
                        state = State::Query;
                    } else if (!eof && c == '#') {
                        url.fragment.emplace();
                        state = State::Fragment;
                    }
                } else {
                    append_encoded(buffer, c, EncodeSet::Path);
                }
                break;
            case State::OpaquePath:
                if (!eof && c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (!eof && c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                } else if (!eof) {
                    // Written straight into url.path, with only control and non-ASCII bytes
                    // escaped, so a space inside stays as it is.
                    append_encoded(url.path, c, EncodeSet::C0Control);
                }
                break;
            case State::Query:
                if (eof || c == '#') {
                    // A single quote is escaped in the queries of special schemes only.
                    for (char b : buffer) append_encoded(*url.query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (!eof) {
                        url.fragment.emplace();
                        state = State::Fragment;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;
            case State::Fragment:
                // A further "#" is ordinary text here: no later part could begin with it.
                if (!eof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
                break;
        }
        if (p >= size) break;
    }
    // An opaque path is already in url.path; here each segment gets its leading slash, and with no
    // segments the path stays empty.
    if (!opaque_path) {
        for (const auto& segment : segments) {
            url.path.push_back('/');
            url.path += segment;
        }
    }
    return url;
}

}  // namespace webshell
