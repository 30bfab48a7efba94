#include "webshell/acl.hpp"

#include <algorithm>

#include "webshell/glob.hpp"
#include "webshell/url.hpp"

namespace webshell::acl {
namespace {

const CommandGrants* find(std::span<const CommandGrants> table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const CommandGrants& c, std::string_view k) { return c.key < k; });
    return (it != table.end() && it->key == key) ? &*it : nullptr;
}

bool context_matches(const GrantEntry& e, bool local, std::string_view origin_url) {
    if (e.local) return local;
    return !local && glob_match(e.remote_url, origin_url);
}

bool any_match(std::span<const std::string_view> patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return glob_match(p, label); });
}

}  // namespace

const GlobalScope* PermissionSet::global_scope(std::string_view facility) const {
    for (const auto& g : global_scopes)
        if (g.facility == facility) return &g;
    return nullptr;
}

bool is_local_origin(std::string_view origin_url) {
    auto url = parse_url(origin_url);
    return url && url->has_authority && url->scheme == kLocalScheme && url->host == kLocalHost &&
           url->username.empty() && url->password.empty() && !url->port;
}

Result<Admitted> decide(const PermissionSet& set, std::string_view key, std::string_view window_label,
                        std::string_view webview_label, std::string_view origin_url) {
    const bool local = is_local_origin(origin_url);
    if (local && !set.has_own_command_permissions && !key.starts_with("plugin:")) return Admitted{};

    if (const CommandGrants* denied = find(set.denied, key)) {
        for (const auto& e : denied->entries)
            if (context_matches(e, local, origin_url))
                return fail("Command " + std::string(key) + " not allowed by ACL");
    }

    Admitted kept;
    if (const CommandGrants* allowed = find(set.allowed, key)) {
        for (const auto& e : allowed->entries) {
            if (!context_matches(e, local, origin_url)) continue;
            if (any_match(e.webviews, webview_label) || any_match(e.windows, window_label)) kept.push_back(&e);
        }
    }
    if (kept.empty()) return fail("Command " + std::string(key) + " not allowed by ACL");
    return kept;
}

}  // namespace webshell::acl
