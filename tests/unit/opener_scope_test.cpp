// The opener's address check: the parsed, canonical address against the scope's
// {"url": pattern} entries, so that case, blanks and control characters cannot smuggle
// another scheme past the patterns.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "opener/opener_facility.hpp"
#include "tables.hpp"

namespace {

using tovarin::opener::url_allowed;
using webshell::acl::Scope;

const Scope& opener_scope() {
    const auto* global = tovarin::tables::permissions().global_scope("opener");
    EXPECT_NE(global, nullptr);
    static const Scope none{};
    return global ? global->scope : none;
}

struct Case {
    std::string url;
    bool allowed;
};

// The first block of rows must be allowed, the second refused. Several refused rows differ from an
// allowed one by a detail of the scheme: "httpx" and "http.evil" both begin with "http", so a
// pattern that checked just the start of the scheme would let them through.
TEST(OpenerScope, BuiltScopeAllowsWebMailAndPhoneAddressesOnly) {
    // A hex escape in a C++ literal takes as many hex digits as follow it. "\x01javascript" works
    // because "j" is not one; a scheme starting with a letter from a to f would need the literal
    // split after the escape.
    const Case cases[] = {
        {"https://example.com/", true},
        {"https://example.com", true},
        {"http://example.com/path?q=1#frag", true},
        {"HTTP://example.com", true},
        {"HtTpS://EXAMPLE.com/A", true},
        {"  https://example.com/  ", true},
        {"\thttps://example.com/\n", true},
        {"ht\ttps://example.com/", true},   // tabs and newlines are removed by the parser
        {"https:example.com", true},        // special schemes take the host without slashes
        {"https://user:pw@example.com:8443/", true},
        {"mailto:someone@example.com", true},
        {"MAILTO:someone@example.com?subject=hi", true},
        {"tel:+82-2-123-4567", true},
        {"TEL:+1", true},

        {"javascript:alert(1)", false},
        {"JAVASCRIPT:alert(1)", false},
        {" javascript:alert(1)", false},
        {"\x01javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"jav&#x09;ascript:alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"VBScript:msgbox(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"file://host/share", false},
        {"ftp://example.com/file", false},
        {"ws://example.com/", false},
        {"about:blank", false},
        {"blob:https://example.com/1", false},
        {"tovarin://localhost/index.html", false},
        {"smb://server/share", false},
        {"httpx://example.com", false},
        {"https-evil://example.com", false},
        {"http.evil://example.com", false},
        {"mailto", false},
        {"//example.com/", false},
        {"/etc/passwd", false},
        {"example.com", false},
        {"", false},
        {"   ", false},
        {"https://", false},   // no host: not an address
        {"http://exa mple.com/", false},
        {"https://[::1/", false},
    };
    // EXPECT keeps the loop going after a mismatch, so one run lists the wrong rows together. The
    // quotes in the message make blank, empty and padded addresses visible.
    for (const auto& c : cases) {
        EXPECT_EQ(url_allowed(opener_scope(), c.url), c.allowed) << "url \"" << c.url << "\"";
    }
}

// The allow pattern covers both hosts, so a refusal here can only come from the deny entry.
TEST(OpenerScope, DenyEntriesWinOverAllowEntries) {
    const std::string_view allow[] = {R"({"url":"https://*"})"};
    const std::string_view deny[] = {R"({"url":"https://evil.example/*"})"};
    const Scope scope{allow, deny};
    EXPECT_TRUE(url_allowed(scope, "https://good.example/"));
    EXPECT_FALSE(url_allowed(scope, "https://evil.example/x"));
    // The deny pattern sees the canonical form too.
    EXPECT_FALSE(url_allowed(scope, "HTTPS://EVIL.example/x"));
    // The input has no path, but its canonical form ends in "/", and the star then matches
    // nothing. Without that step the deny pattern would miss the address while the wider allow
    // pattern still took it.
    EXPECT_FALSE(url_allowed(scope, "https://evil.example"));
}

TEST(OpenerScope, EmptyOrUnreadableScopesAllowNothing) {
    EXPECT_FALSE(url_allowed(Scope{}, "https://example.com/"));

    // Four ways an entry can be unusable: not JSON, an object without "url", a "url" that is not a
    // string, and an array in place of an object. The last one holds a pattern that would match
    // the address if it were read.
    const std::string_view odd_allow[] = {"not json", R"({"path":"*"})", R"({"url":5})", R"(["https://*"])"};
    EXPECT_FALSE(url_allowed(Scope{odd_allow, {}}, "https://example.com/"));

    // A deny entry that cannot be read denies everything rather than nothing.
    const std::string_view allow[] = {R"({"url":"https://*"})"};
    // The allow entry alone would admit this address, so the refusal shows the effect of the
    // broken deny entry.
    const std::string_view broken_deny[] = {"{broken"};
    EXPECT_FALSE(url_allowed(Scope{allow, broken_deny}, "https://example.com/"));
}

// The "/" after the host in the pattern is what pins the host: whatever follows "example.com" in
// the canonical address must be that slash.
TEST(OpenerScope, PatternsMatchTheWholeCanonicalAddress) {
    const std::string_view allow[] = {R"({"url":"https://example.com/*"})"};
    const Scope scope{allow, {}};
    EXPECT_TRUE(url_allowed(scope, "https://EXAMPLE.COM/a"));
    EXPECT_TRUE(url_allowed(scope, "https://example.com"));          // canonical form adds the "/"
    EXPECT_TRUE(url_allowed(scope, "https://example.com:443/a"));    // default port dropped
    // After "example.com" comes ".", not "/", so the longer host name does not match.
    EXPECT_FALSE(url_allowed(scope, "https://example.com.evil.net/"));
    // Everything before the "@" is user information; the host of this address is evil.net.
    EXPECT_FALSE(url_allowed(scope, "https://example.com@evil.net/"));
    // A port other than the scheme's default stays in the canonical form, so ":" stands where the
    // pattern wants "/".
    EXPECT_FALSE(url_allowed(scope, "https://example.com:8443/"));
    EXPECT_FALSE(url_allowed(scope, "http://example.com/"));
}

}  // namespace
