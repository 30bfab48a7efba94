// The permission catalogue from the facilities' declarations, and capabilities resolved against it.
#include "catalogue.hpp"

#include <algorithm>
#include <set>

namespace tovarin::gen {
namespace {

using nlohmann::json;
using webshell::fail;

// Turns JSON permission declarations into a catalogue and resolves capabilities against it into
// grants. Data passes through three stages: load_group() checks one declaration and derives its
// permissions, make_catalogue() sorts the groups and proves that default sets resolve, and
// resolve_capability() expands references into allowed and denied commands with their scopes. The
// order matters, because group lookup is a binary search over the sorted list. Expansion yields
// pointers into the catalogue, so it must not change while they are in use. Errors are returned as
// results that start with the file's name.
std::string hyphenated(std::string op) {
    std::replace(op.begin(), op.end(), '_', '-');
    return op;
}

// An absent key gives an empty list, so callers can treat their keys as optional. A key that is
// present must hold an array of strings; even null is refused.
Result<std::vector<std::string>> string_list(const json& j, const char* key, const std::string& file) {
    std::vector<std::string> out;
    if (!j.contains(key)) return out;
    const json& v = j.at(key);
    if (!v.is_array()) return fail(file + ": \"" + key + "\" must be a list of strings");
    for (const auto& item : v) {
        if (!item.is_string()) return fail(file + ": \"" + key + "\" must be a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Like string_list(), but the items may be any JSON and are passed on unchecked.
Result<std::vector<json>> json_list(const json& j, const char* key, const std::string& file) {
    std::vector<json> out;
    if (!j.contains(key)) return out;
    if (!j.at(key).is_array()) return fail(file + ": scope \"" + key + "\" must be a list");
    for (const auto& item : j.at(key)) out.push_back(item);
    return out;
}

// "core:window:allow-close" -> {"core:window", "allow-close"}
std::pair<std::string, std::string> split_reference(const std::string& ref) {
    // Splits at the last colon because group names may contain colons themselves. A name without a
    // colon gets an empty group, which expand() reads as the current one.
    auto colon = ref.rfind(':');
    if (colon == std::string::npos) return {"", ref};
    return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// The pointer refers into g.permissions and dies when that vector grows; load_group() therefore
// uses the result only as a test for presence.
const CatPermission* find_permission(const CatGroup& g, std::string_view id) {
    for (const auto& p : g.permissions)
        if (p.identifier == id) return &p;
    return nullptr;
}

// Expands a reference into the permissions it stands for, in order, duplicates kept.
Result<void> expand(const Catalogue& cat, const CatGroup& context, const std::string& ref, const std::string& file,
                    std::vector<std::pair<const CatGroup*, const CatPermission*>>& out, int depth) {
    // Stops sets that refer to each other in a circle. Calls start at depth 0, so 17 levels are
    // accepted and the next one fails.
    if (depth > 16) return fail(file + ": permission sets nest too deeply at \"" + ref + "\"");
    auto [group_name, name] = split_reference(ref);
    const CatGroup* group = group_name.empty() ? &context : cat.group(group_name);
    if (!group) return fail(file + ": unknown permission \"" + ref + "\"");
    if (name == "default") {
        // Members are expanded with their own group as the context, so a bare "allow-close" in a
        // default set means that group's permission, whoever referred to the set.
        for (const auto& member : group->default_set)
            if (auto r = expand(cat, *group, member, file, out, depth + 1); !r) return r;
        return {};
    }
    const CatPermission* p = find_permission(*group, name);
    if (!p) return fail(file + ": unknown permission \"" + ref + "\"");
    out.emplace_back(group, p);
    return {};
}

}  // namespace

const CatGroup* Catalogue::group(std::string_view name) const {
    // Needs the groups sorted by name, which make_catalogue() sees to before its first lookup.
    auto it = std::lower_bound(groups.begin(), groups.end(), name,
                               [](const CatGroup& g, std::string_view n) { return g.name < n; });
    // The search gives the first name not less than the wanted one, which may be a different name,
    // so equality still has to be checked.
    return (it != groups.end() && it->name == name) ? &*it : nullptr;
}

std::size_t Catalogue::permission_count() const {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.permissions.size();
    return n;
}

Result<CatGroup> load_group(const json& j, const std::string& file) {
    if (!j.is_object() || !j.contains("group") || !j["group"].is_string())
        return fail(file + ": a permission declaration needs a \"group\" name");
    CatGroup g;
    g.file = file;
    g.name = j["group"].get<std::string>();
    if (j.contains("facility")) {
        if (!j["facility"].is_string()) return fail(file + ": \"facility\" must be a string");
        g.facility = j["facility"].get<std::string>();
    }
    auto ops = string_list(j, "operations", file);
    if (!ops) return std::unexpected(ops.error());
    g.operations = std::move(*ops);
    // The facility becomes part of each command's key in resolve_capability(), so operations
    // cannot do without it.
    if (!g.operations.empty() && g.facility.empty()) return fail(file + ": operations need a \"facility\"");
    std::set<std::string> seen;
    for (const auto& op : g.operations) {
        if (!seen.insert(op).second) return fail(file + ": operation \"" + op + "\" is declared twice");
        // Only the identifier is hyphenated: "set_title" gives "allow-set-title" and
        // "deny-set-title", while the operation inside both stays "set_title".
        g.permissions.push_back({"allow-" + hyphenated(op), {op}, {}, {}, {}});
        g.permissions.push_back({"deny-" + hyphenated(op), {}, {op}, {}, {}});
    }
    if (j.contains("permissions")) {
        if (!j["permissions"].is_array()) return fail(file + ": \"permissions\" must be a list");
        for (const auto& pj : j["permissions"]) {
            if (!pj.is_object() || !pj.contains("identifier") || !pj["identifier"].is_string())
                return fail(file + ": every extra permission needs an \"identifier\"");
            CatPermission p;
            p.identifier = pj["identifier"].get<std::string>();
            for (const char* key : {"allow", "deny"}) {
                auto list = string_list(pj, key, file);
                if (!list) return std::unexpected(list.error());
                // An extra permission may name only operations of its own group; anything else is
                // an error here.
                for (const auto& op : *list)
                    if (std::find(g.operations.begin(), g.operations.end(), op) == g.operations.end())
                        return fail(file + ": permission \"" + p.identifier + "\" names unknown operation \"" + op +
                                    "\"");
                (std::string_view(key) == "allow" ? p.allow : p.deny) = std::move(*list);
            }
            if (pj.contains("scope")) {
                auto allow = json_list(pj["scope"], "allow", file);
                auto deny = json_list(pj["scope"], "deny", file);
                if (!allow) return std::unexpected(allow.error());
                if (!deny) return std::unexpected(deny.error());
                p.scope_allow = std::move(*allow);
                p.scope_deny = std::move(*deny);
            }
            // The derived permissions are already in the list, so an extra one called
            // "allow-close" also clashes when the group has an operation "close".
            if (find_permission(g, p.identifier))
                return fail(file + ": permission \"" + p.identifier + "\" is declared twice");
            g.permissions.push_back(std::move(p));
        }
    }
    // Only the shape is checked here. Members may refer to other groups, so make_catalogue()
    // resolves them once all groups are together.
    auto defaults = string_list(j, "default", file);
    if (!defaults) return std::unexpected(defaults.error());
    g.default_set = std::move(*defaults);
    return g;
}

Result<Catalogue> make_catalogue(std::vector<CatGroup> groups) {
    Catalogue cat;
    cat.groups = std::move(groups);
    std::sort(cat.groups.begin(), cat.groups.end(),
              [](const CatGroup& a, const CatGroup& b) { return a.name < b.name; });
    // After sorting, equal names stand side by side, so comparing neighbours finds every
    // duplicate.
    for (std::size_t i = 1; i < cat.groups.size(); ++i)
        if (cat.groups[i].name == cat.groups[i - 1].name)
            return fail(cat.groups[i].file + ": permission group \"" + cat.groups[i].name + "\" is also declared in " +
                        cat.groups[i - 1].file);
    for (const auto& g : cat.groups) {
        // The expansion runs only for its errors, which also brings out circular sets; the
        // collected permissions are dropped.
        std::vector<std::pair<const CatGroup*, const CatPermission*>> scratch;
        for (const auto& member : g.default_set)
            if (auto r = expand(cat, g, member, g.file, scratch, 0); !r) return std::unexpected(r.error());
    }
    return cat;
}

// Adds to what out already holds, so several capabilities can be resolved into one result. After a
// failure, out may contain the grants of references handled before the bad one.
Result<void> resolve_capability(const Catalogue& cat, const json& cap, const std::string& file, Resolved& out) {
    if (!cap.is_object()) return fail(file + ": a capability must be an object");
    auto windows = string_list(cap, "windows", file);
    auto webviews = string_list(cap, "webviews", file);
    auto refs = string_list(cap, "permissions", file);
    if (!windows) return std::unexpected(windows.error());
    if (!webviews) return std::unexpected(webviews.error());
    if (!refs) return std::unexpected(refs.error());
    if (windows->empty() && webviews->empty()) return fail(file + ": a capability must name windows or web views");

    // Origin contexts: local by default; a "remote" list of URL patterns adds remote ones.
    std::vector<GrantOut> contexts;
    // Local unless the key is present with something other than true.
    bool local = !cap.contains("local") || cap["local"] == true;
    if (local) contexts.push_back({true, "", *windows, *webviews, std::nullopt});
    if (cap.contains("remote")) {
        auto urls = string_list(cap["remote"], "urls", file);
        if (!urls) return std::unexpected(urls.error());
        // One context for each URL pattern, each with the full window and web view lists. With
        // local off and no patterns there are no contexts, so no operation is granted or denied.
        for (const auto& u : *urls) contexts.push_back({false, u, *windows, *webviews, std::nullopt});
    }

    // Ids start at 1 and continue across capabilities: if out already has 3 scopes, the next id is
    // 4. This works because ids are handed out without gaps.
    std::uint64_t next_scope = out.command_scopes.size() + 1;
    CatGroup top;  // references in a capability are always fully qualified
    for (const auto& ref : *refs) {
        // Bare names are refused up front, since the empty group used as context has nothing to
        // resolve them against.
        if (split_reference(ref).first.empty()) return fail(file + ": unknown permission \"" + ref + "\"");
        std::vector<std::pair<const CatGroup*, const CatPermission*>> perms;
        if (auto r = expand(cat, top, ref, file, perms, 0); !r) return std::unexpected(r.error());
        for (const auto& [group, p] : perms) {
            const bool scoped = !p->scope_allow.empty() || !p->scope_deny.empty();
            std::optional<std::uint64_t> scope;
            // A scope without operations belongs to the facility as a whole and is merged with
            // whatever other permissions contributed to it.
            if (scoped && p->allow.empty() && p->deny.empty()) {
                auto& g = out.global_scopes[group->facility];
                g.allow.insert(g.allow.end(), p->scope_allow.begin(), p->scope_allow.end());
                g.deny.insert(g.deny.end(), p->scope_deny.begin(), p->scope_deny.end());
            } else if (scoped) {
                // A scope alongside operations gets its own id, shared by all grants that come
                // from this permission.
                scope = next_scope++;
                out.command_scopes[*scope] = {p->scope_allow, p->scope_deny};
            }
            // Produces one grant for each operation and context, under a key such as
            // "plugin:window|close". The context is copied on each turn, so the scope set on it
            // does not carry over to the next permission.
            for (const auto& op : p->allow)
                for (auto entry : contexts) {
                    entry.scope = scope;
                    out.allowed["plugin:" + group->facility + "|" + op].push_back(entry);
                }
            // Denials carry the same contexts and scope id but go into a separate map; nothing is
            // subtracted from the allowed grants here.
            for (const auto& op : p->deny)
                for (auto entry : contexts) {
                    entry.scope = scope;
                    out.denied["plugin:" + group->facility + "|" + op].push_back(entry);
                }
        }
    }
    return {};
}

}  // namespace tovarin::gen
