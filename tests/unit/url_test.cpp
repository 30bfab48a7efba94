// Address parsing, window-address classification, version parsing and label globs:
// the text-level rules that the configuration and the permission decision build on.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "webshell/config.hpp"
#include "webshell/glob.hpp"
#include "webshell/semver.hpp"
#include "webshell/url.hpp"

namespace {

using namespace std::string_view_literals;
using webshell::parse_url;

struct ParsedCase {
    std::string_view input;
    std::string_view scheme, username, password, host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query, fragment;
    std::string_view serialized, origin;
};

const ParsedCase kParsed[] = {
    // Scheme and special host lower-cased, default port dropped, dot segments resolved.
    {"HTTPS://Example.COM:443/a/./b/../c", "https", "", "", "example.com", {}, "/a/c", {}, {},
     "https://example.com/a/c", "https://example.com"},
    // Leading and trailing spaces and C0 controls stripped.
    {" \x01\x1f http://x.com/p \x1f\n\x00"sv, "http", "", "", "x.com", {}, "/p", {}, {}, "http://x.com/p",
     "http://x.com"},
    // Tabs and newlines removed wherever they are, even inside the scheme and host.
    {"ht\ttp://ex\nample.com/a\r/b", "http", "", "", "example.com", {}, "/a/b", {}, {}, "http://example.com/a/b",
     "http://example.com"},
    {"http://u:p@h.com:8080/x?q=1#f", "http", "u", "p", "h.com", 8080, "/x", "q=1", "f",
     "http://u:p@h.com:8080/x?q=1#f", "http://h.com:8080"},
    // The last '@' ends the user information; the first ':' splits it.
    {"http://a@b:c:d@h.com/", "http", "a%40b", "c%3Ad", "h.com", {}, "/", {}, {}, "http://a%40b:c%3Ad@h.com/",
     "http://h.com"},
    {"http://[::1]:80/", "http", "", "", "[::1]", {}, "/", {}, {}, "http://[::1]/", "http://[::1]"},
    {"https://[2001:DB8::1]:8443/x", "https", "", "", "[2001:db8::1]", 8443, "/x", {}, {},
     "https://[2001:db8::1]:8443/x", "https://[2001:db8::1]:8443"},
    // A port is only dropped when it is the scheme's own default.
    {"https://h.com:80", "https", "", "", "h.com", 80, "/", {}, {}, "https://h.com:80/", "https://h.com:80"},
    {"http://h:0080/", "http", "", "", "h", {}, "/", {}, {}, "http://h/", "http://h"},
    {"http://h:/", "http", "", "", "h", {}, "/", {}, {}, "http://h/", "http://h"},
    {"http://h:65535/", "http", "", "", "h", 65535, "/", {}, {}, "http://h:65535/", "http://h:65535"},
    // Percent-escapes in a special host are decoded before lower-casing.
    {"http://EX%41mple.com/", "http", "", "", "example.com", {}, "/", {}, {}, "http://example.com/",
     "http://example.com"},
    {"http://a/%2e%2E/b/./c/..", "http", "", "", "a", {}, "/b/", {}, {}, "http://a/b/", "http://a"},
    {"http://a/b/c/%2e", "http", "", "", "a", {}, "/b/c/", {}, {}, "http://a/b/c/", "http://a"},
    {"http://h/a b/\"c\"", "http", "", "", "h", {}, "/a%20b/%22c%22", {}, {}, "http://h/a%20b/%22c%22", "http://h"},
    {"http:\\\\h.com\\a\\b", "http", "", "", "h.com", {}, "/a/b", {}, {}, "http://h.com/a/b", "http://h.com"},
    // Non-special schemes: the host is kept as written, an empty path stays empty.
    // Controls in a non-special host are escaped, so the canonical form keeps them.
    {"foo://u@a\x01" "b\x7f:/x", "foo", "u", "", "a%01b%7F", {}, "/x", {}, {}, "foo://u@a%01b%7F/x", "foo://a%01b%7F"},
    {"TOVARIN://LocalHost", "tovarin", "", "", "LocalHost", {}, "", {}, {}, "tovarin://LocalHost",
     "tovarin://LocalHost"},
    {"tovarin://localhost/index.html", "tovarin", "", "", "localhost", {}, "/index.html", {}, {},
     "tovarin://localhost/index.html", "tovarin://localhost"},
    {"tovarin://localhost/a/../../x", "tovarin", "", "", "localhost", {}, "/x", {}, {}, "tovarin://localhost/x",
     "tovarin://localhost"},
    {"tovarin://localhost:8080?x#y", "tovarin", "", "", "localhost", 8080, "", "x", "y",
     "tovarin://localhost:8080?x#y", "tovarin://localhost:8080"},
    // Opaque addresses: no authority, the path kept as written.
    {"mailto:someone@example.com", "mailto", "", "", "", {}, "someone@example.com", {}, {},
     "mailto:someone@example.com", "null"},
    {"javascript:alert(1)//x", "javascript", "", "", "", {}, "alert(1)//x", {}, {}, "javascript:alert(1)//x", "null"},
    {"file:///etc/passwd", "file", "", "", "", {}, "/etc/passwd", {}, {}, "file:///etc/passwd", "null"},
    // A path that begins with an empty segment keeps a "/." before it, or it would read
    // back as an authority.
    {"foo:/.//not-a-host/", "foo", "", "", "", {}, "//not-a-host/", {}, {}, "foo:/.//not-a-host/", "null"},
    // A file: address always has a host, empty here, so no "/." is needed.
    {"file:/..//h/x", "file", "", "", "", {}, "//h/x", {}, {}, "file:////h/x", "null"},
};

TEST(ParseUrl, ParsesAndCanonicalises) {
    for (const auto& c : kParsed) {
        SCOPED_TRACE(::testing::Message() << "input: \"" << c.input << "\"");
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->username, c.username);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query ? std::optional<std::string>(*c.query) : std::nullopt);
        EXPECT_EQ(url->fragment, c.fragment ? std::optional<std::string>(*c.fragment) : std::nullopt);
        EXPECT_EQ(url->has_authority, c.serialized.starts_with(std::string(c.scheme) + "://"));
        EXPECT_EQ(url->serialize(), c.serialized);
        EXPECT_EQ(url->origin(), c.origin);
        // The canonical form reads back as itself.
        auto again = parse_url(url->serialize());
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->serialize(), c.serialized);
    }
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteAddress) {
    const std::string_view refused[] = {
        // No scheme.
        "", "   ", "\t\n", "index.html", "/x", "//host/x", "null", "1http://x", "http//x", ":x", "-a:b", "ftp-less text",
        // Ports that are not a number in range.
        "http://h:99999/", "http://h:65536/", "http://h:abc/", "http://h:-1/", "http://h:+80/", "http://h:8 0/",
        "tovarin://localhost:x",
        // Special schemes need a host; no scheme may have credentials or a port without one.
        "http://", "https://", "http:///", "http://:80/", "http://u@/", "tovarin://:80", "tovarin://u@",
        "tovarin://u:p@:1/",
        // Malformed hosts.
        "http://[::1/", "http://[::1]x/", "http://[::g]/", "http://a b/", "http://a<b/", "http://ex%25ample.com/",
        "http://a%2Fb/", "tovarin://local^host", "http://h\xc3\xa9.com/",
        // An escaped bracket is no IPv6 address: what it decodes to is checked like any host.
        "http://%5B::1%5D/", "ws:%5bO%A%Ah", "https://%5Bevil.com%2Fx/"};
    for (std::string_view text : refused) {
        auto url = parse_url(text);
        EXPECT_FALSE(url.has_value()) << "\"" << text << "\" parsed as " << url->serialize();
        if (!url) {
            EXPECT_FALSE(url.error().empty()) << text;
        }
    }
}

// Hosts as the standard reads them: IPv4 in every number form, IPv6 compressed, the
// local file host emptied, a drive letter kept as the path's first segment.
TEST(ParseUrl, HostsInTheirCanonicalForm) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://017700000001/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://127.0.1/", "http://127.0.0.1/"},
        {"http://0X7F.0.0.01./", "http://127.0.0.1/"},
        {"http://1.2.3.4./", "http://1.2.3.4/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://4294967295/", "http://255.255.255.255/"},
        {"http://%30x7f.1/", "http://127.0.0.1/"},
        {"http://1.2.3.a/", "http://1.2.3.a/"},  // the last label is no number: a domain
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[1:0::]/", "http://[1::]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[ABCD::0000:0001]/", "http://[abcd::1]/"},
        {"tovarin://[::1]:8/", "tovarin://[::1]:8/"},
        {"file://localhost/etc/x", "file:///etc/x"},
        {"file://LOCALHOST/etc/x", "file:///etc/x"},
        {"file://host/x", "file://host/x"},
        {"file://C:/x/../..", "file:///C:/"},
        {"file:///c|/x", "file:///c:/x"},
        {"file:c:\\x", "file:///c:/x"},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_url(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error();
        EXPECT_EQ(url->serialize(), href) << input;
    }
    const std::string_view refused[] = {
        "http://256.256.256.256/", "http://1.2.3.08/", "http://1.2.3.4.5/", "http://4294967296/", "http://1.256.0.0.1/",
        "http://0x100000000/", "http://1.2.3.09", "http://foo.09/", "http://foo.0x/",
        "http://[0::0::0]/", "http://[::1.2.]/", "http://[::1.2.3.4.5]/", "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1:2:3]/", "http://[:1]/", "http://[1:]/", "http://[::01.2.3.4]/", "http://[::256.0.0.1]/",
        "http://[12345::]/", "file://%25/", "file://a^b/"};
    for (std::string_view text : refused) {
        auto url = parse_url(text);
        EXPECT_FALSE(url.has_value()) << "\"" << text << "\" parsed as " << url->serialize();
    }
}

TEST(ClassifyWindowUrl, WebAddressesCustomSchemesAndAppPaths) {
    using Kind = webshell::WindowUrl::Kind;
    struct Case {
        std::string_view text;
        Kind kind;
        std::string_view shown;  // text() of the result
    };
    const Case cases[] = {
        {"https://tovarin.dravenko.com/", Kind::External, "https://tovarin.dravenko.com/"},
        {"http://127.0.0.1:8765/start?x=1", Kind::External, "http://127.0.0.1:8765/start?x=1"},
        {"HTTP://Example.COM", Kind::External, "http://example.com/"},
        {"tovarin://localhost/index.html", Kind::CustomProtocol, "tovarin://localhost/index.html"},
        {"ftp://files.example.com/a", Kind::CustomProtocol, "ftp://files.example.com/a"},
        {"mailto:x@y.z", Kind::CustomProtocol, "mailto:x@y.z"},
        {"data:text/html,hi", Kind::CustomProtocol, "data:text/html,hi"},
        // What does not parse is a path inside the embedded content, kept as written.
        {"index.html", Kind::App, "index.html"},
        {"/x", Kind::App, "/x"},
        {"sub/page.html?tab=2", Kind::App, "sub/page.html?tab=2"},
        {"", Kind::App, ""},
        {"https://", Kind::App, "https://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text: \"" << c.text << "\"");
        auto w = webshell::classify_window_url(c.text);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.text(), c.shown);
        if (c.kind == Kind::App) {
            EXPECT_EQ(w.path, c.text);
        } else {
            EXPECT_EQ(w.url.serialize(), c.shown);
        }
    }
}

TEST(ParseSemver, ReadsCoreAndOptionalParts) {
    struct Case {
        std::string_view text;
        std::uint64_t major, minor, patch;
        std::string_view pre, build;
    };
    const Case cases[] = {
        {"0.1.0", 0, 1, 0, "", ""},
        {"1.2.3-rc.1+b5", 1, 2, 3, "rc.1", "b5"},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.2.3-0", 1, 2, 3, "0", ""},
        {"1.2.3-rc-1.x-y", 1, 2, 3, "rc-1.x-y", ""},
        {"1.0.0+001.sha-5114f85", 1, 0, 0, "", "001.sha-5114f85"},
        {"1.0.0-alpha+b-", 1, 0, 0, "alpha", "b-"},
        {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text: \"" << c.text << "\"");
        auto v = webshell::parse_semver(c.text);
        ASSERT_TRUE(v.has_value()) << v.error();
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre, c.pre);
        EXPECT_EQ(v->build, c.build);
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(ParseSemver, RefusesNonVersions) {
    const std::string_view refused[] = {
        "0.1", "01.1.0", "1.01.0", "1.1.00", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3.4", "", "1.x.0", "1..3", "1.2.",
        ".1.2", "1.2.3+", "1.2.3-a..b", "1.2.3-+b", "1.2.3-rc_1", " 1.2.3", "1.2.3 ", "-1.2.3",
        "18446744073709551616.0.0", "1.2.3-\xce\xb1"};
    for (std::string_view text : refused) {
        auto v = webshell::parse_semver(text);
        EXPECT_FALSE(v.has_value()) << "\"" << text << "\" read as " << v->to_string();
        if (!v) {
            EXPECT_FALSE(v.error().empty()) << text;
        }
    }
}

TEST(GlobMatch, WildcardsSetsAndLiterals) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    const Case cases[] = {
        // Without wildcards a pattern matches only itself.
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "Main", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        // '*' any run, including none.
        {"*", "", true},
        {"*", "anything at all", true},
        {"m*", "main", true},
        {"*n", "main", true},
        {"m*n", "mn", true},
        {"main*", "main", true},
        {"main*", "mai", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*b*c", "abcbc", true},
        {"**", "abc", true},
        {"https://*.example.com/*", "https://a.b.example.com/x", true},
        {"https://*.example.com/*", "https://example.com/x", false},
        {"https://*.example.com/*", "https://evil.com/.example.com/", true},  // '*' crosses '/'
        // '?' exactly one byte.
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"?", "", false},
        {"???", "abc", true},
        // Sets, negated sets and ranges.
        {"[mn]ain", "nain", true},
        {"[mn]ain", "rain", false},
        {"[!m]ain", "main", false},
        {"[!m]ain", "rain", true},
        {"[^m]ain", "rain", true},
        {"view-[0-9]", "view-7", true},
        {"view-[0-9]", "view-x", false},
        {"view-[0-9]", "view-10", false},
        {"[a-]", "-", true},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[z-a]", "m", false},
        // An unclosed '[' is literal.
        {"[", "[", true},
        {"[ab", "[ab", true},
        {"[ab", "a", false},
        {"*[", "x[", true},
        // Bytes above 0x7f compare as unsigned values in ranges.
        {"[\x01-\xff]", "\x80", true},
        {"[\x80-\xff]", "a", false},
        {"\xed\x8c\x8c*", "\xed\x8c\x8c\xeb\x93\xac", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webshell::glob_match(c.pattern, c.text), c.match)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

}  // namespace
