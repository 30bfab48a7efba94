// The permission decision: which calls the permission set admits, by command key, window, web view and origin.
#include "webshell/acl.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "webshell/glob.hpp"

namespace webshell::acl {
namespace {

// Decides whether a call may run by looking its command key up in two tables, denials first and
// grants second. The caller is classified once as local, remote with an origin text, or opaque,
// and each entry is tested against that. Both lookups are binary searches, so the tables must be
// sorted by key. An admission points at the entries that granted it, so the permission set has to
// outlive it.
const CommandGrants* find(std::span<const CommandGrants> table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const CommandGrants& c, std::string_view k) { return c.key < k; });
    return (it != table.end() && it->key == key) ? &*it : nullptr;
}

// A remote pattern matches the caller's canonical origin text; an opaque caller is no
// remote origin at all and matches none, even "*".
bool context_matches(const GrantEntry& e, bool local, const std::optional<std::string>& remote_text) {
    if (e.local) return local;
    return remote_text && glob_match(e.remote_url, *remote_text);
}

bool any_match(std::span<const std::string_view> patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return glob_match(p, label); });
}

std::unexpected<Error> refused(std::string_view key) {
    constexpr std::string_view head = "Command ", tail = " not allowed by ACL";
    std::string text;
    text.reserve(head.size() + key.size() + tail.size());
    text.append(head).append(key).append(tail);
    return fail(std::move(text));
}

}  // namespace

const GlobalScope* PermissionSet::global_scope(std::string_view facility) const {
    for (const auto& g : global_scopes)
        if (g.facility == facility) return &g;
    return nullptr;
}

Result<Admitted> decide(const PermissionSet& set, std::string_view key, std::string_view window_label,
                        std::string_view webview_label, const Origin& caller, const LocalOrigin& local) {
    const bool is_local = local.contains(caller);
    // With no permissions defined for the application's own commands, a local caller may run them
    // ungranted. This admission is empty, so an empty list from here does not mean refusal.
    if (is_local && !set.has_own_command_permissions && !CommandKey::parse(key).facility_operation)
        return Admitted{};
    std::optional<std::string> remote_text;
    if (!is_local && !caller.opaque()) remote_text = caller.serialize();

    if (const CommandGrants* denied = find(set.denied, key)) {
        // Denials ignore window and web view labels: one entry matching the caller's context
        // refuses the call, whatever the grants say.
        for (const auto& e : denied->entries)
            if (context_matches(e, is_local, remote_text))
                return refused(key);
    }

    Admitted kept;
    if (const CommandGrants* allowed = find(set.allowed, key)) {
        for (const auto& e : allowed->entries) {
            if (!context_matches(e, is_local, remote_text)) continue;
            // Either label is enough. The loop goes on after a match, so the admission holds every
            // entry that applies.
            if (any_match(e.webviews, webview_label) || any_match(e.windows, window_label)) kept.push_back(&e);
        }
    }
    if (kept.empty()) return refused(key);
    return kept;
}

}  // namespace webshell::acl
