// The permission decision: the built set (what local and hosted content may call), its
// shape against the catalogue it was resolved from, and a hand-made set for the rules
// the built one cannot show (denials, remote grants, web-view and glob patterns).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "widget_context.hpp"
#include "tables.hpp"
#include "webshell/acl.hpp"
#include "webshell/bridge.hpp"
#include "webshell/url.hpp"

namespace {

using namespace std::string_view_literals;
using webshell::acl::CommandGrants;
using webshell::acl::GrantEntry;
using webshell::acl::PermissionGroup;
using webshell::acl::PermissionSet;

// Serves as an origin that must be refused: the decision table and the list of remote addresses
// expect every call from it to fail, so its scheme and host must differ from those of kLocal.
const std::string_view kAppUrl = TOVARIN_APP_URL;
const webshell::LocalOrigin kLocal = tovarin::local_origin();
const std::string_view kHostCommands[] = {"toggle_visibility", "toggle_always_on_top", "set_window_opacity"};

// The decision for a call whose engine reported `origin`, read where calls arrive.
webshell::Result<webshell::acl::Admitted> decide(const PermissionSet& set, std::string_view key,
                                                 std::string_view window, std::string_view webview,
                                                 std::string_view origin, const webshell::LocalOrigin& local) {
    // Takes the origin as raw text and converts it with caller_origin first, so the tables can
    // list malformed and opaque origins as plain strings. An admitted result holds pointers to the
    // grant entries of `set`, which therefore has to outlive it.
    return webshell::acl::decide(set, key, window, webview, webshell::bridge::caller_origin(origin), local);
}

// The key goes in untouched, stray spaces included: "toggle_visibility " must come back with two
// spaces before "not". A decision that trimmed or normalised the key in its message would fail the
// comparison.
std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// One table row: who calls what, and the expected answer. The members are views, so any
// std::string a row refers to has to be declared before the table and live as long as it.
struct Call {
    std::string_view key, window, webview, origin;
    bool admitted;
};

// Argument-dependent lookup finds this operator when gtest's Message streams a Call, which is why
// it sits in the same namespace as the struct. The quotes make empty labels and trailing spaces
// visible in a failure.
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "key \"" << c.key << "\" window \"" << c.window << "\" webview \"" << c.webview << "\" origin \""
              << c.origin << "\"";
}

// Checks one decision, including the exact refusal text with the key as sent.
void expect_decision(const PermissionSet& set, const Call& c) {
    // All rows fail on the same lines of this helper, so the trace is what tells which row was
    // wrong.
    SCOPED_TRACE(::testing::Message() << c);
    auto r = decide(set, c.key, c.window, c.webview, c.origin, kLocal);
    EXPECT_EQ(r.has_value(), c.admitted);
    // The error may be read only when there is no value. The text is checked on any refusal,
    // including one the row did not expect.
    if (!r) {
        EXPECT_EQ(r.error().message, refusal(c.key));
    }
}

// Tests compare addresses reached through separate calls of this function, so repeated calls must
// lead to the same entries and not to fresh copies.
const PermissionSet& built() { return tovarin::tables::permissions(); }

// ---- The built set ---------------------------------------------------------------

TEST(BuiltPermissions, DecisionTable) {
    // Named because the rows only view it; a temporary string written inside a row would be gone
    // before the loop reads it.
    const std::string local_page = "tovarin://localhost/index.html";
    // Many rows change one field of an admitted call, so a failure points at the rule that broke.
    // For example plugin:window|show is admitted from window "main" but refused from "Main", "main
    // " and "", which shows that labels are compared exactly, with no case folding or trimming.
    const Call calls[] = {
        // The hosted page is remote: nothing it calls reaches the host.
        {"toggle_visibility", "main", "main", kAppUrl, false},
        {"toggle_always_on_top", "main", "main", kAppUrl, false},
        {"set_window_opacity", "main", "main", kAppUrl, false},
        {"plugin:window|hide", "main", "main", kAppUrl, false},
        {"plugin:window|show", "main", "main", kAppUrl, false},
        {"plugin:autostart|enable", "main", "main", kAppUrl, false},
        {"plugin:autostart|is_enabled", "main", "main", kAppUrl, false},
        {"plugin:opener|open_url", "main", "main", kAppUrl, false},
        {"plugin:app|version", "main", "main", kAppUrl, false},
        {"toggle_visibility ", "main", "main", kAppUrl, false},
        {"", "main", "main", kAppUrl, false},
        // Local content in main: granted operations and every bare command.
        {"plugin:autostart|is_enabled", "main", "main", "tovarin://localhost", true},
        {"plugin:autostart|is_enabled", "main", "main", local_page, true},
        {"plugin:autostart|enable", "main", "main", local_page, true},
        {"plugin:window|show", "main", "main", local_page, true},
        {"plugin:window|is_visible", "main", "main", local_page, true},
        {"plugin:opener|open_url", "main", "main", local_page, true},
        {"plugin:app|version", "main", "main", local_page, true},
        {"set_window_opacity", "main", "main", "tovarin://localhost", true},
        {"toggle_visibility", "main", "main", local_page, true},
        {"toggle_always_on_top", "main", "main", local_page, true},
        {"no_such_command", "main", "main", local_page, true},  // the dispatcher answers it
        // ... but not what the catalogue knows and the set does not grant.
        {"plugin:window|set_title", "main", "main", "tovarin://localhost", false},
        {"plugin:window|set_title", "main", "main", local_page, false},
        {"plugin:opener|open_path", "main", "main", local_page, false},
        {"plugin:window|create", "main", "main", local_page, false},
        {"plugin:window|unminimize", "main", "main", local_page, false},
        {"plugin:webview|print", "main", "main", local_page, false},
        {"plugin:app|app_hide", "main", "main", local_page, false},
        {"plugin:nope|show", "main", "main", local_page, false},
        {"plugin:window|show ", "main", "main", local_page, false},
        {"plugin:window|", "main", "main", local_page, false},
        {"plugin:", "main", "main", local_page, false},
        // Grants name the window main; the web-view label alone does not admit.
        {"plugin:window|show", "main", "other", local_page, true},
        {"plugin:window|show", "other", "main", local_page, false},
        {"plugin:window|show", "other", "other", local_page, false},
        {"plugin:autostart|is_enabled", "other", "other", local_page, false},
        {"plugin:window|show", "Main", "main", local_page, false},
        {"plugin:window|show", "main ", "main", local_page, false},
        {"plugin:window|show", "", "", local_page, false},
        {"toggle_visibility", "other", "other", local_page, true},
        {"toggle_always_on_top", "other", "other", local_page, true},
        {"set_window_opacity", "other", "other", local_page, true},
    };
    // expect_decision uses only non-fatal checks, so one wrong row does not hide the rows after
    // it.
    for (const auto& c : calls) expect_decision(built(), c);
}

// Only the exact parsed scheme and host of the asset origin are local. The scheme is
// case-insensitive by address rules; a non-special host is kept as written.
TEST(BuiltPermissions, OnlyTheExactAssetOriginIsLocal) {
    // Path, query and fragment play no part in the comparison, and an upper-case scheme is folded
    // when the address is parsed, so all of these reduce to the same scheme and host.
    const std::string_view local[] = {
        "tovarin://localhost", "tovarin://localhost/", "tovarin://localhost/index.html", "TOVARIN://localhost",
        "Tovarin://localhost/a/../b", "tovarin://localhost?x=1", "tovarin://localhost#top",
        "tovarin://localhost/x@evil.com",  // '@' in the path is not user information
        "tovarin://localhost:",            // an empty port is no port
    };
    const std::string_view remote[] = {
        "tovarin://localhost.evil.com", "tovarin://evil.com", "tovarin://xlocalhost", "tovarin://localhost.",
        "http://localhost", "https://localhost", "http://localhost/index.html", "http://tovarin.localhost.evil.com",
        "tovarin://user@localhost", "tovarin://user:pw@localhost", "tovarin://localhost@evil.com",
        "tovarin://evil.com@localhost:8080", "tovarin://localhost:8080", "tovarin://localhost:0",
        "tovarin://LOCALHOST", "TOVARIN://LOCALHOST", "tovarin://LocalHost/index.html", "tovarin://localhost%2e",
        "tovarin:localhost", "tovarin:///localhost", "tovarin://[::1]", "tovarin://localhost\\x", "tovarins://localhost",
        "ipc://localhost", "null", "", "   ", "garbage", "localhost", "//localhost", "/index.html", kAppUrl};
    for (std::string_view origin : local) {
        EXPECT_TRUE(kLocal.contains(origin)) << origin;
        // The same origin is judged twice, by contains() directly and through a whole decision, so
        // a decision that reached its own idea of "local" would show up here.
        expect_decision(built(), {"plugin:window|show", "main", "main", origin, true});
    }
    // A remote origin has to fail on both routes: the plugin key is looked up in the grant tables,
    // while the bare key would be admitted without them if the caller were taken for local.
    for (std::string_view origin : remote) {
        EXPECT_FALSE(kLocal.contains(origin)) << origin;
        expect_decision(built(), {"plugin:window|show", "main", "main", origin, false});
        expect_decision(built(), {"toggle_visibility", "main", "main", origin, false});
    }
}

// The rule itself, read off a parsed address: local scheme and host, nothing else.
bool local_by_rule(std::string_view text) {
    auto url = webshell::parse_url(text);
    return url && url->has_authority && url->scheme == kLocal.scheme &&
           url->host == kLocal.host && url->username.empty() && url->password.empty() && !url->port;
}

// Every one-byte insertion, deletion and case change of a few addresses is judged as
// the rule judges it, whatever shortcut the decision takes.
TEST(LocalOrigin, AgreesWithTheParsedAddressRule) {
    // The bases sit close to the edges of the rule: a plain origin, one with a path, an empty port
    // followed by query and fragment, an '@' with nothing before it, and an address that is not
    // local to begin with.
    const std::string bases[] = {"tovarin://localhost", "tovarin://localhost/index.html", "tovarin://localhost:?q#f",
                                 "tovarin://@localhost", std::string(kAppUrl)};
    // The sv suffix is required: the literal contains a NUL byte, and a view built from a plain
    // char pointer would end there and drop every byte after it. A hex digit placed directly after
    // \x1f or \x80 would be swallowed by the escape and change the byte.
    const std::string_view inserts = "\t\n\r \0\x1f@:/?#\\A.%[]1x\x80"sv;
    std::vector<std::string> variants;
    for (const auto& base : bases) {
        variants.push_back(base);
        for (std::size_t i = 0; i <= base.size(); ++i) {
            for (char c : inserts) variants.push_back(base.substr(0, i) + c + base.substr(i));
            if (i < base.size()) {
                variants.push_back(base.substr(0, i) + base.substr(i + 1));
                std::string flipped = base;
                // The casts to unsigned char are needed because the <cctype> functions are
                // undefined for negative char values. Bytes that are not letters stay as they are,
                // so some variants merely repeat their base, which costs time but does no harm.
                flipped[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(flipped[i]))
                                                   ? std::tolower(static_cast<unsigned char>(flipped[i]))
                                                   : std::toupper(static_cast<unsigned char>(flipped[i])));
                variants.push_back(flipped);
            }
        }
    }
    // Counts the variants the rule calls local; the two checks after the loop use it to show that
    // the comparison was not one-sided.
    std::size_t local = 0;
    for (const auto& v : variants) {
        // The expected value comes from the parser on every variant and not from a list, so new
        // bases or inserted bytes need no hand-written answers.
        EXPECT_EQ(kLocal.contains(v), local_by_rule(v)) << "\"" << v << "\"";
        local += local_by_rule(v);
    }
    // Both answers occur, so agreement means something.
    EXPECT_GT(local, 0u);
    EXPECT_LT(local, variants.size());
}

// An admitted call returns the entries that admitted it. The keys cover both sizes:
// plugin:window|show has one entry in the built set and plugin:window|is_visible has two, and both
// of those must come back in table order.
TEST(BuiltPermissions, AdmittedCallsCarryTheirEntries) {
    // A local bare command is admitted without consulting the tables.
    auto bare = decide(built(), "toggle_visibility", "main", "main", "tovarin://localhost", kLocal);
    // Fatal, because reading through a result that holds an error is undefined.
    ASSERT_TRUE(bare.has_value());
    // An empty list here means "admitted with no entry behind it" and must not be mistaken for a
    // refusal, which is an error result.
    EXPECT_TRUE(bare->empty());

    for (std::string_view key : {"plugin:window|is_visible", "plugin:window|show"}) {
        SCOPED_TRACE(key);
        auto r = decide(built(), key, "main", "main", "tovarin://localhost", kLocal);
        ASSERT_TRUE(r.has_value());
        const auto& grants = built().allowed;
        // A linear search keeps this test independent of the key order, which GrantTableShape
        // checks by itself.
        auto it = std::find_if(grants.begin(), grants.end(), [&](const CommandGrants& c) { return c.key == key; });
        ASSERT_NE(it, grants.end());
        // Fatal, since the loop below uses one index for both lists.
        ASSERT_EQ(r->size(), it->entries.size());
        for (std::size_t i = 0; i < r->size(); ++i) {
            // Compares addresses and not contents: the decision has to hand out the set's own
            // entries, and two entries with equal fields would otherwise pass for each other.
            EXPECT_EQ((*r)[i], &it->entries[i]);
            EXPECT_FALSE((*r)[i]->scope.has_value());
        }
    }
}

// Pins the size and form of the resolved table, so a change to the granted permissions shows up
// here and the numbers have to be updated on purpose.
TEST(BuiltPermissions, GrantTableShape) {
    const auto& allowed = built().allowed;
    EXPECT_EQ(allowed.size(), 108u);
    // The predicate is true for a neighbour that is equal or smaller, so the search finds
    // duplicates as well as keys out of order; reaching the end means there are none.
    EXPECT_TRUE(std::adjacent_find(allowed.begin(), allowed.end(), [](const auto& a, const auto& b) {
                    return !(a.key < b.key);
                }) == allowed.end())
        << "keys must be strictly ascending";

    std::set<std::string_view> doubled;
    std::map<std::string, int> per_facility;
    for (const auto& c : allowed) {
        SCOPED_TRACE(c.key);
        // Fatal, like the check for the bar below, because the substr that follows relies on both.
        ASSERT_TRUE(c.key.starts_with("plugin:"));
        auto bar = c.key.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        // 7 is the length of "plugin:". For plugin:window|show the bar is at index 13, so
        // substr(7, 6) yields "window".
        ++per_facility[std::string(c.key.substr(7, bar - 7))];
        ASSERT_FALSE(c.entries.empty());
        // A key has more than one entry when several granted permissions allow the same operation;
        // each contributes an entry of its own and they are not merged.
        if (c.entries.size() > 1) doubled.insert(c.key);
        // This uniform shape explains the label rows of DecisionTable: the one window pattern is
        // "main" and no web-view pattern exists, so window "main" with web view "other" is
        // admitted and the reverse is refused.
        for (const auto& e : c.entries) {
            EXPECT_TRUE(e.local);
            EXPECT_TRUE(e.remote_url.empty());
            ASSERT_EQ(e.windows.size(), 1u);
            EXPECT_EQ(e.windows[0], "main");
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope.has_value());
        }
    }
    EXPECT_EQ(doubled, (std::set<std::string_view>{"plugin:window|is_always_on_top", "plugin:window|is_visible"}));
    for (std::string_view key : doubled) {
        // The iterator is used without a check against end() because every key in `doubled` was
        // taken from this same table.
        auto it = std::find_if(allowed.begin(), allowed.end(), [&](const auto& c) { return c.key == key; });
        EXPECT_EQ(it->entries.size(), 2u) << key;
    }
    // The counts add up to the 108 keys checked above. Keys are counted here, not entries, so the
    // two doubled keys count once each.
    const std::map<std::string, int> expected_per_facility = {
        {"app", 8},  {"autostart", 3}, {"event", 4}, {"image", 5},    {"menu", 22},   {"opener", 2},
        {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 39}};
    EXPECT_EQ(per_facility, expected_per_facility);

    // With no denials, a refusal in the built set comes from a missing grant or a caller that does
    // not match one. The false flag at the end is what lets bare names from local content skip the
    // tables, even a name nobody knows.
    EXPECT_TRUE(built().denied.empty());
    EXPECT_TRUE(built().command_scopes.empty());
    EXPECT_FALSE(built().has_own_command_permissions);
}

// The scope belongs to the facility as a whole and not to a grant, which is why the entries in
// GrantTableShape carry none.
TEST(BuiltPermissions, OpenerGlobalScope) {
    ASSERT_EQ(built().global_scopes.size(), 1u);
    const auto* opener = built().global_scope("opener");
    ASSERT_NE(opener, nullptr);
    // The lookup has to return the set's own element; an unscoped facility and an empty name both
    // give null.
    EXPECT_EQ(opener, &built().global_scopes[0]);
    EXPECT_EQ(built().global_scope("window"), nullptr);
    EXPECT_EQ(built().global_scope(""), nullptr);

    // The patterns are stored as JSON text and are parsed before comparing, so spacing and member
    // order in the text do not matter, while the order of the patterns does.
    std::vector<nlohmann::json> allow;
    for (std::string_view text : opener->scope.allow) allow.push_back(nlohmann::json::parse(text));
    // The double braces make nlohmann::json build an object with one member, such as {"url":
    // "tel:*"}, and not an array of two strings.
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(allow, expected);
    EXPECT_TRUE(opener->scope.deny.empty());
}

// Matches the full group name, so "core:window" is found and "window" is not. Returns a pointer
// into the catalogue, or null when no group has the name.
const PermissionGroup* find_group(std::string_view name) {
    for (const auto& g : built().catalogue)
        if (g.name == name) return &g;
    return nullptr;
}

// Permission identifiers use hyphens where operation names use underscores: is_visible becomes
// is-visible.
std::string hyphenated(std::string_view op) {
    std::string s(op);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// Checks the catalogue by itself, apart from what is granted: group names and their order, totals,
// and the naming pattern of the permissions.
TEST(BuiltPermissions, CatalogueShape) {
    std::vector<std::string_view> names;
    std::size_t permissions = 0;
    for (const auto& g : built().catalogue) {
        names.push_back(g.name);
        permissions += g.permissions.size();
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"autostart", "core", "core:app", "core:event", "core:image",
                                                    "core:menu", "core:path", "core:resources", "core:tray",
                                                    "core:webview", "core:window", "opener"}));
    // The odd total fits the pattern checked below: 169 operations with an allow- and a deny-
    // permission each make 338, and opener's URL scope permission is the one left over.
    EXPECT_EQ(permissions, 339u);

    // This group holds no permissions of its own. Its default set only refers to the default sets
    // of other groups by full name, so granting it means following each reference.
    const auto* core = find_group("core");
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->permissions.empty());
    EXPECT_EQ(std::vector<std::string_view>(core->default_set.begin(), core->default_set.end()),
              (std::vector<std::string_view>{"core:path:default", "core:event:default", "core:window:default",
                                             "core:webview:default", "core:app:default", "core:image:default",
                                             "core:resources:default", "core:menu:default", "core:tray:default"}));
    const auto* window = find_group("core:window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->default_set.size(), 28u);

    // Every group but core: an allow- and a deny- permission per operation, each naming
    // exactly that operation, unscoped; opener adds its URL scope.
    for (const auto& g : built().catalogue) {
        if (g.name == "core") continue;
        SCOPED_TRACE(g.name);
        std::set<std::string_view> allowed_ops, denied_ops;
        for (const auto& p : g.permissions) {
            SCOPED_TRACE(p.identifier);
            // This permission names no operation, so it has to be handled before the check for
            // exactly one operation, which it would fail.
            if (g.name == "opener" && p.identifier == "allow-default-urls") {
                EXPECT_TRUE(p.allow.empty());
                EXPECT_TRUE(p.deny.empty());
                EXPECT_EQ(p.scope.allow.size(), 4u);
                EXPECT_TRUE(p.scope.deny.empty());
                continue;
            }
            EXPECT_TRUE(p.scope.allow.empty() && p.scope.deny.empty());
            // Fatal, because the next line takes the first element of one of the two lists; a sum
            // of exactly 1 guarantees that the chosen list is not empty.
            ASSERT_EQ(p.allow.size() + p.deny.size(), 1u);
            std::string_view op = p.allow.empty() ? p.deny[0] : p.allow[0];
            // For a permission that denies set_title, the expected identifier is deny-set-title.
            EXPECT_EQ(p.identifier, (p.allow.empty() ? "deny-" : "allow-") + hyphenated(op));
            (p.allow.empty() ? denied_ops : allowed_ops).insert(op);
        }
        // Equal sets mean that no operation has only one half of its pair.
        EXPECT_EQ(allowed_ops, denied_ops);
    }
}

// The host's commands are reachable only as bare names from local content. A permission or key
// mentioning one would mean they had become part of the grant tables.
TEST(BuiltPermissions, NothingNamesTheHostCommands) {
    // Looks for a substring in both spellings, because keys and operations use underscores and
    // identifiers use hyphens; allow-toggle-visibility, for instance, would be caught by the
    // second form.
    auto names_host_command = [](std::string_view text) {
        for (std::string_view cmd : kHostCommands)
            if (text.find(cmd) != std::string_view::npos || text.find(hyphenated(cmd)) != std::string_view::npos)
                return true;
        return false;
    };
    for (const auto* table : {&built().allowed, &built().denied})
        for (const auto& c : *table) EXPECT_FALSE(names_host_command(c.key)) << c.key;
    for (const auto& g : built().catalogue) {
        for (const auto& p : g.permissions) {
            EXPECT_FALSE(names_host_command(p.identifier)) << p.identifier;
            for (auto op : p.allow) EXPECT_FALSE(names_host_command(op)) << op;
            for (auto op : p.deny) EXPECT_FALSE(names_host_command(op)) << op;
        }
        for (auto ref : g.default_set) EXPECT_FALSE(names_host_command(ref)) << ref;
    }
}

// Resolves a permission reference against the compiled-in catalogue into the keys it
// allows, duplicates kept, the way the capability in config/ is meant to read.
void expand(std::string_view ref, const PermissionGroup& context, std::multiset<std::string>& keys, int depth = 0) {
    // Stops the recursion if default sets refer to each other in a circle. The fatal checks need a
    // function returning void and leave only the current call, so the outermost caller has to ask
    // whether one failed.
    ASSERT_LT(depth, 8) << ref;
    // Splits at the last colon because group names contain colons themselves:
    // core:window:allow-show is permission allow-show in group core:window. Without a colon the
    // name is looked up in the group that mentioned it.
    auto colon = ref.rfind(':');
    const PermissionGroup* group = colon == std::string_view::npos ? &context : find_group(ref.substr(0, colon));
    std::string_view name = colon == std::string_view::npos ? ref : ref.substr(colon + 1);
    ASSERT_NE(group, nullptr) << ref;
    if (name == "default") {
        // Passes the group itself as context, so that short names in its default set resolve
        // within it.
        for (auto member : group->default_set) expand(member, *group, keys, depth + 1);
        return;
    }
    auto p = std::find_if(group->permissions.begin(), group->permissions.end(),
                          [&](const auto& perm) { return perm.identifier == name; });
    ASSERT_NE(p, group->permissions.end()) << ref;
    // Keys leave out the "core:" prefix, 5 characters long, so core:window becomes
    // plugin:window|...; a group such as autostart keeps its name.
    std::string_view facility = group->name.starts_with("core:") ? group->name.substr(5) : group->name;
    // Only allowed operations become keys; a deny- permission or one that carries just a scope
    // adds nothing.
    for (auto op : p->allow) keys.insert("plugin:" + std::string(facility) + "|" + std::string(op));
}

TEST(BuiltPermissions, GrantsAreTheCapabilityResolvedAgainstTheCatalogue) {
    auto caps = nlohmann::json::parse(tovarin::tables::capabilities_json());
    // Fatal because only element 0 is read below; a second capability would need its own
    // references expanded.
    ASSERT_EQ(caps.size(), 1u);
    // A multiset, so that an operation reached through two references is expected twice, matching
    // its two entries in the built table.
    std::multiset<std::string> expected;
    // An empty context: a top-level reference to a single permission without a group finds nothing
    // here and fails the test.
    PermissionGroup none{};
    for (const auto& ref : caps[0]["permissions"]) {
        expand(ref.get<std::string>(), none, expected);
        // A fatal check inside expand ends only that function, so the test has to stop itself
        // here; otherwise it would go on to compare an incomplete set.
        if (HasFatalFailure()) return;
    }
    std::multiset<std::string> actual;
    // Inserts the key once per entry, so the comparison covers how often each operation is granted
    // as well as which ones are.
    for (const auto& c : built().allowed)
        for (std::size_t i = 0; i < c.entries.size(); ++i) actual.insert(std::string(c.key));
    EXPECT_EQ(actual, expected);
}

// ---- A hand-made set -------------------------------------------------------------

namespace hand {

constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kAnyWindow[] = {"*"};
// The star also matches nothing: "panel-" fits and "panel" does not.
constexpr std::string_view kPanels[] = {"panel-*"};
// The bracket stands for exactly one digit, so view-4 fits and view-42 does not.
constexpr std::string_view kViews[] = {"view-[0-9]"};

// The values in order: whether local callers match, the pattern for remote origins, window
// patterns, web-view patterns, scope. An entry views its pattern arrays, which therefore need
// static storage.
const GrantEntry kOwnGrant[] = {{true, "", kMain, {}, std::nullopt}};
// Two entries under one key, one for local and one for remote callers. Only the second has a
// scope, so a test can tell which of them admitted a call.
const GrantEntry kBothGrant[] = {{true, "", kMain, {}, std::nullopt},
                                 {false, "https://*.example.com", kMain, {}, 7}};
// Grants every window on purpose, so that a local call to this key can be refused only because of
// the denial below.
const GrantEntry kDeniedGrant[] = {{true, "", kAnyWindow, {}, std::nullopt}};
const GrantEntry kPanelGrant[] = {{true, "", kPanels, kViews, std::nullopt}};
// A remote grant for any origin at all.
const GrantEntry kAnyoneGrant[] = {{false, "*", kMain, {}, std::nullopt}};
// Keys are kept in ascending order, the order GrantTableShape demands of the built table; put new
// ones in their sorted place.
const CommandGrants kAllowed[] = {
    {"my_command", kOwnGrant},
    {"plugin:demo|anyone", kAnyoneGrant},
    {"plugin:demo|both", kBothGrant},
    {"plugin:demo|denied", kDeniedGrant},
    {"plugin:demo|panel", kPanelGrant},
};
// A denial applies by origin context alone; its label patterns do not narrow it.
const GrantEntry kDenyBadSite[] = {{false, "https://bad.example.com", {}, {}, std::nullopt}};
// Names window main, yet a local call from window "anything" is expected to be refused too.
const GrantEntry kDenyLocal[] = {{true, "", kMain, {}, std::nullopt}};
const CommandGrants kDenied[] = {
    {"plugin:demo|both", kDenyBadSite},
    {"plugin:demo|denied", kDenyLocal},
};

// The two sets differ only in the flag for own-command permissions, so any difference in their
// answers comes from it.
const PermissionSet kSet{kAllowed, kDenied, {}, {}, false, {}};
const PermissionSet kOwnSet{kAllowed, kDenied, {}, {}, true, {}};

}  // namespace hand

TEST(HandMadePermissions, DenialsRemoteGrantsAndPatterns) {
    const std::string_view local = "tovarin://localhost/index.html";
    const Call calls[] = {
        {"plugin:demo|both", "main", "main", local, true},
        {"plugin:demo|both", "main", "main", "https://good.example.com/page", true},
        {"plugin:demo|both", "main", "main", "https://bad.example.com/page", false},  // denied
        {"plugin:demo|both", "main", "main", "https://example.com/page", false},
        {"plugin:demo|both", "main", "main", "http://good.example.com/page", false},
        // Patterns match the canonical origin: no path, the host as the address rules
        // write it, the default port dropped.
        {"plugin:demo|both", "main", "main", "https://good.example.com", true},
        {"plugin:demo|both", "main", "main", "HTTPS://GOOD.Example.com:443", true},
        {"plugin:demo|both", "main", "main", "https://good.example.com:8443", false},
        {"plugin:demo|both", "main", "main", "https://BAD.example.com.", false},
        {"plugin:demo|both", "main", "main", "https://bad.example.com:443", false},  // denied
        // "*" admits every remote origin, but an opaque caller is none.
        {"plugin:demo|anyone", "main", "main", "https://any.where", true},
        {"plugin:demo|anyone", "main", "main", "http://[::1]:8080", true},
        {"plugin:demo|anyone", "main", "main", "null", false},
        {"plugin:demo|anyone", "main", "main", "", false},
        {"plugin:demo|anyone", "main", "main", "file:///etc/passwd", false},
        {"plugin:demo|anyone", "main", "main", "https://user@any.where", false},
        {"plugin:demo|both", "other", "main", "https://good.example.com/page", false},
        {"plugin:demo|denied", "main", "main", local, false},
        {"plugin:demo|denied", "anything", "anything", local, false},
        {"plugin:demo|denied", "main", "main", "https://good.example.com/page", false},
        // Either a window-label or a web-view-label pattern admits.
        {"plugin:demo|panel", "panel-3", "x", local, true},
        {"plugin:demo|panel", "panel-", "x", local, true},
        {"plugin:demo|panel", "x", "view-4", local, true},
        {"plugin:demo|panel", "panel", "view-42", local, false},
        {"plugin:demo|panel", "main", "main", local, false},
        {"plugin:demo|panel", "panel-3", "view-4", "https://good.example.com/page", false},
        // Without own-command permissions a local bare name skips the tables.
        {"my_command", "other", "other", local, true},
        {"toggle_visibility", "other", "other", local, true},
        {"my_command", "main", "main", "https://good.example.com/page", false},
    };
    for (const auto& c : calls) expect_decision(hand::kSet, c);

    auto remote = decide(hand::kSet, "plugin:demo|both", "main", "main", "https://good.example.com/page", kLocal);
    ASSERT_TRUE(remote.has_value());
    // Only the matching entry is returned, although the key has two; the local entry must not
    // appear for a remote caller.
    ASSERT_EQ(remote->size(), 1u);
    EXPECT_EQ(remote->front(), &hand::kBothGrant[1]);
    EXPECT_EQ(remote->front()->scope, std::optional<std::uint64_t>(7));

    // The same key called from local content yields the other entry, the one without a scope.
    auto local_both = decide(hand::kSet, "plugin:demo|both", "main", "main", local, kLocal);
    ASSERT_TRUE(local_both.has_value());
    EXPECT_EQ(*local_both, webshell::acl::Admitted{&hand::kBothGrant[0]});
}

// With the flag set, a bare name needs a grant like any other key: my_command is admitted in main
// only, and toggle_visibility, which has no entry here, is refused even for local content.
TEST(HandMadePermissions, OwnCommandPermissionsSendBareNamesThroughTheTables) {
    const std::string_view local = "tovarin://localhost";
    const Call calls[] = {
        {"my_command", "main", "main", local, true},
        {"my_command", "other", "other", local, false},
        {"toggle_visibility", "main", "main", local, false},
        {"plugin:demo|both", "main", "main", local, true},
    };
    for (const auto& c : calls) expect_decision(hand::kOwnSet, c);
    auto r = decide(hand::kOwnSet, "my_command", "main", "main", local, kLocal);
    ASSERT_TRUE(r.has_value());
    // Here the bare name comes back with the entry that granted it, unlike in the built set, where
    // the list is empty.
    EXPECT_EQ(*r, webshell::acl::Admitted{&hand::kOwnGrant[0]});
}

}  // namespace

namespace {

// The local origin is the application's to name: under another one the widget's own
// address is as remote as any.
TEST(LocalOrigin, IsTheOneTheApplicationNames) {
    // Scheme first, then host. The checks below mirror those for the widget's own origin, so a
    // name fixed inside the library would fail them.
    const webshell::LocalOrigin other{"shell", "app"};
    for (std::string_view url : {"shell://app", "shell://app/index.html", "SHELL://app/x"})
        EXPECT_TRUE(other.contains(url)) << url;
    for (std::string_view url : {"tovarin://localhost", "shell://app.evil.com", "shell://app:1", "shell://u@app"})
        EXPECT_FALSE(other.contains(url)) << url;
    // An origin that was never given a scheme and host must not accept the widget's address by
    // default.
    EXPECT_FALSE(webshell::LocalOrigin{}.contains("tovarin://localhost"));
    // Same set and same bare command as below; only the caller's address changes, so the answer
    // depends on the local origin passed in and not on the permission set.
    EXPECT_FALSE(decide(built(), "toggle_visibility", "main", "main", "tovarin://localhost", other));
    EXPECT_TRUE(decide(built(), "toggle_visibility", "main", "main", "shell://app", other));
}

}  // namespace
