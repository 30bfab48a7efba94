// Address parsing and the local/remote classification on arbitrary text. Checks:
// - whatever counts as local is exactly the local origin: our own parse and GLib's GUri
//   both see its scheme and host, with no port and no user information;
// - the classification (through Origin) answers as the parsed address rule does;
// - where both parsers accept the text, they agree on scheme, host and port;
// - the canonical form parses back to the same scheme, host and port.
//
// GUri follows RFC 3986, our parser the URL standard. GUri gets the text after the
// standard's own rewriting steps, so that only real disagreements remain:
// - leading and trailing C0 controls and spaces are stripped, tabs and newlines dropped;
// - in special schemes (http, https, ws, wss, ftp, file) a backslash before the query
//   is a slash, and the authority follows "scheme:" after any run of slashes;
// - the last '@' of the authority ends the user information (every earlier one is
//   percent-encoded for GUri, whose strict mode splits at the first).
// Deliberate differences left in the comparison:
// - special hosts are lower-cased and their percent-escapes decoded by us; GUri keeps
//   the case, so special hosts compare without regard to ASCII case;
// - other schemes' hosts keep their escapes with us (opaque hosts); GUri decodes them,
//   and turns a decoded host that is not ASCII into its ASCII (IDNA) form, so ours are
//   decoded and converted the same way for the comparison;
// - we keep the brackets of an IPv6 literal; GUri drops them;
// - we drop a scheme's default port; both sides compare the effective port;
// - an empty user name and password ("scheme://@host", "scheme://:@host") are no user
//   part to us, as to the URL standard and the engines; GUri reports the text "" or ":",
//   which therefore counts as none;
// - a special host that ends in a number is an IPv4 address to us in every number form
//   (hex, octal, fewer than four parts) and written dotted-decimal; GUri keeps the text,
//   so its host is read with inet_aton, which knows the same forms (a form it does not
//   know, such as an empty "0x", is not compared);
// - IPv6 literals (of any scheme) are compressed by us; both are compared as addresses
//   (inet_pton);
// - a file: address always has a host to us, empty when none is written, and the host
//   "localhost" and a drive letter ("file://C:/") become the empty host; GUri reports
//   none, "localhost" or the letter.
#include <arpa/inet.h>
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "webshell/local_origin.hpp"
#include "webshell/url.hpp"

namespace {

const webshell::LocalOrigin kLocal{"tovarin", "localhost"};

bool special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string percent_decoded(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = lower(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The text as the URL standard reads it, in a form RFC 3986 reads the same way.
std::string rewritten_for_guri(std::string_view text, std::string_view scheme) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string in;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);

    std::string out = in.substr(0, scheme.size() + 1);  // "scheme:"
    std::string rest = in.substr(scheme.size() + 1);
    std::size_t tail = rest.find_first_of("?#");
    std::string head = rest.substr(0, tail);
    std::string after = tail == std::string::npos ? std::string() : rest.substr(tail);
    if (special(scheme)) {
        for (char& c : head)
            if (c == '\\') c = '/';
        if (scheme != "file") {
            std::size_t slashes = head.find_first_not_of('/');
            head = "//" + head.substr(slashes == std::string::npos ? head.size() : slashes);
        }
    }
    if (head.starts_with("//")) {
        std::size_t end = head.find('/', 2);
        std::string authority = head.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        std::size_t last_at = authority.rfind('@');
        std::string encoded;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '@' && i != last_at) encoded += "%40";
            else encoded.push_back(authority[i]);
        }
        head = "//" + encoded + (end == std::string::npos ? std::string() : head.substr(end));
    }
    return out + head + after;
}

struct GuriView {
    std::string scheme;
    std::optional<std::string> host, userinfo;
    int port = -1;
};

std::optional<GuriView> guri_parse(const std::string& text) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GuriView view;
    view.scheme = g_uri_get_scheme(uri);
    if (const char* h = g_uri_get_host(uri)) view.host = h;
    if (const char* u = g_uri_get_userinfo(uri)) view.userinfo = u;
    view.port = g_uri_get_port(uri);
    g_uri_unref(uri);
    return view;
}

std::string unbracketed(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// An opaque host as GUri reports it: escapes decoded, a host that is then not ASCII in
// its ASCII (IDNA) form.
std::string as_guri_reports(const std::string& opaque_host) {
    std::string decoded = percent_decoded(opaque_host);
    if (decoded.find('\0') != std::string::npos || !g_hostname_is_non_ascii(decoded.c_str())) return decoded;
    gchar* ascii = g_hostname_to_ascii(decoded.c_str());
    if (!ascii) return decoded;
    std::string out(ascii);
    g_free(ascii);
    return out;
}

// Whether our host (IPv4, IPv6 or a domain) names what GUri's host names.
bool same_special_host(const std::string& ours, const std::string& theirs) {
    if (equal_ignoring_case(ours, theirs)) return true;
    if (ours.starts_with('[')) {
        in6_addr a{}, b{};
        return inet_pton(AF_INET6, unbracketed(ours).c_str(), &a) == 1 &&
               inet_pton(AF_INET6, theirs.c_str(), &b) == 1 && std::memcmp(&a, &b, sizeof a) == 0;
    }
    in_addr a{}, b{};
    if (inet_pton(AF_INET, ours.c_str(), &a) != 1) return false;
    std::string text = percent_decoded(theirs);
    if (text.ends_with('.')) text.pop_back();
    if (text.find('\0') != std::string::npos || inet_aton(text.c_str(), &b) == 0) return true;  // not comparable
    return a.s_addr == b.s_addr;
}

int effective_port(const webshell::Url& url) { return url.port ? *url.port : default_port(url.scheme); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = webshell::parse_url(text);
    const bool local = kLocal.contains(text);

    // The classification (through Origin) answers as the rule on the parsed address does.
    const bool local_by_parse = url && url->has_authority && url->scheme == kLocal.scheme && url->host == kLocal.host &&
                                !url->port && url->username.empty() && url->password.empty();
    FUZZ_CHECK(local == local_by_parse, "classification and parse disagree");
    if (!url) return 0;

    // The canonical form parses back to the same origin parts.
    const std::string canonical = url->serialize();
    const auto again = webshell::parse_url(canonical);
    FUZZ_CHECK(again.has_value(), "the canonical form does not parse");
    FUZZ_CHECK(again->scheme == url->scheme && again->host == url->host && again->port == url->port &&
                   again->has_authority == url->has_authority && again->username == url->username &&
                   again->password == url->password,
               "the canonical form parses to another origin");
    FUZZ_CHECK(kLocal.contains(canonical) == local, "the canonical form is classified otherwise");

    // A text NUL ends GLib's string: such input has nothing to compare.
    if (text.find('\0') != std::string_view::npos) return 0;
    const auto guri = guri_parse(rewritten_for_guri(text, url->scheme));
    if (local) {
        // Local means the local origin to GLib as well, when it reads the text at all.
        if (guri) {
            FUZZ_CHECK(guri->scheme == kLocal.scheme && guri->host == kLocal.host && guri->port == -1 &&
                           (!guri->userinfo || *guri->userinfo == "" || *guri->userinfo == ":"),
                       "GUri reads a local address as another origin");
        }
    }
    if (!guri) return 0;

    FUZZ_CHECK(guri->scheme == url->scheme, "scheme differs from GUri's");
    if (url->scheme == "file") {
        if (url->host.empty()) return 0;  // none, "localhost" or a drive letter
        FUZZ_CHECK(guri->host.has_value(), "GUri reads no host in a file: address with one");
    } else {
        FUZZ_CHECK(guri->host.has_value() == url->has_authority, "GUri and we disagree on the presence of a host");
    }
    if (guri->host) {
        const std::string ours = unbracketed(url->host);
        if (url->is_special() || url->host.starts_with('[')) {
            FUZZ_CHECK(same_special_host(url->host, *guri->host), "host differs from GUri's");
        } else {
            FUZZ_CHECK(as_guri_reports(ours) == *guri->host, "host differs from GUri's");
        }
        const int theirs = guri->port == -1 ? default_port(url->scheme) : guri->port;
        FUZZ_CHECK(effective_port(*url) == theirs, "port differs from GUri's");
    }
    return 0;
}
