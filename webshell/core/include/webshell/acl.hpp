// Who may call which command: the compiled permission set and the decision for one call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/error.hpp"
#include "webshell/local_origin.hpp"
#include "webshell/origin.hpp"

namespace webshell::acl {

// A command key split once: "plugin:NAME|OP" names a facility's operation, anything
// else is a bare command of the application's dispatcher.
struct CommandKey {
    bool facility_operation = false;
    std::string_view facility;  // NAME; empty for a bare command
    std::string_view name;      // OP (empty when the key has no '|'), or the bare command

    static CommandKey parse(std::string_view key) {
        constexpr std::string_view prefix = "plugin:";
        if (!key.starts_with(prefix)) return {false, {}, key};
        key.remove_prefix(prefix.size());
        const auto bar = key.find('|');
        return {true, key.substr(0, bar), bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1)};
    }
};


// Who may call: local content, or remote content whose URL matches `remote_url`.
struct GrantEntry {
    bool local = true;
    std::string_view remote_url;                  // glob over the caller's canonical origin; remote entries only
    std::span<const std::string_view> windows;    // window-label globs
    std::span<const std::string_view> webviews;   // web-view-label globs
    std::optional<std::uint64_t> scope;           // key into the per-command scopes
};

struct CommandGrants {
    std::string_view key;  // "plugin:NAME|OP" or a bare command name
    std::span<const GrantEntry> entries;
};

// Allow and deny lists of JSON values, each kept as JSON text.
struct Scope {
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct CommandScope {
    std::uint64_t id;
    Scope scope;
};

struct GlobalScope {
    std::string_view facility;
    Scope scope;
};

// One named permission of a catalogue group.
struct Permission {
    std::string_view identifier;
    std::span<const std::string_view> allow;  // operations it allows
    std::span<const std::string_view> deny;   // operations it denies
    Scope scope;
};

struct PermissionGroup {
    std::string_view name;  // "core:window", "opener", ...
    std::span<const Permission> permissions;
    std::span<const std::string_view> default_set;  // permission or set references
};

struct PermissionSet {
    std::span<const CommandGrants> allowed;  // sorted by key
    std::span<const CommandGrants> denied;   // sorted by key
    std::span<const CommandScope> command_scopes;
    std::span<const GlobalScope> global_scopes;
    bool has_own_command_permissions = false;
    std::span<const PermissionGroup> catalogue;

    const GlobalScope* global_scope(std::string_view facility) const;
};

// The grant entries an admitted call carries (empty for a local bare command).
using Admitted = std::vector<const GrantEntry*>;

// The permission decision for one call; `local` tells local callers from remote ones.
// A remote grant's pattern is matched against the caller's canonical origin text.
// Refusal text: "Command {key} not allowed by ACL".
Result<Admitted> decide(const PermissionSet& set, std::string_view key, std::string_view window_label,
                        std::string_view webview_label, const Origin& caller, const LocalOrigin& local);

}  // namespace webshell::acl
