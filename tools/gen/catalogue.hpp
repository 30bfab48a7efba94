// The permission catalogue from the facilities' declarations, and capabilities resolved against it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/error.hpp"

namespace tovarin::gen {

using webshell::Result;

struct CatPermission {
    std::string identifier;
    std::vector<std::string> allow;  // operations
    std::vector<std::string> deny;
    std::vector<nlohmann::json> scope_allow;
    std::vector<nlohmann::json> scope_deny;
};

// One permission group as a facility declares it: its operations (from which the
// allow-/deny- permissions derive), extra permissions, and its default set.
struct CatGroup {
    std::string name;      // "core:window", "opener", "core"
    std::string facility;  // "window", "opener"; empty for a group of sets only
    std::vector<std::string> operations;
    std::vector<CatPermission> permissions;
    std::vector<std::string> default_set;
    std::string file;
};

struct Catalogue {
    std::vector<CatGroup> groups;  // sorted by name
    const CatGroup* group(std::string_view name) const;
    std::size_t permission_count() const;
};

// Reads one facility's declaration; errors name `file`.
Result<CatGroup> load_group(const nlohmann::json& j, const std::string& file);
// Sorts the groups and checks that names are unique and default sets resolve.
Result<Catalogue> make_catalogue(std::vector<CatGroup> groups);

struct GrantOut {
    bool local = true;
    std::string remote_url;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope;
};

struct ScopeOut {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// The permission set a capability resolves to.
struct Resolved {
    std::map<std::string, std::vector<GrantOut>> allowed;
    std::map<std::string, std::vector<GrantOut>> denied;
    std::map<std::uint64_t, ScopeOut> command_scopes;
    std::map<std::string, ScopeOut> global_scopes;
};

// Resolves the capability's permission references against the catalogue into `out`;
// an unknown reference fails with a text naming `file` and the reference.
Result<void> resolve_capability(const Catalogue& catalogue, const nlohmann::json& capability,
                                const std::string& file, Resolved& out);

}  // namespace tovarin::gen
