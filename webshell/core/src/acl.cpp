#include "webshell/acl.hpp"

#include <algorithm>
#include <optional>
#include <string>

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

bool local_by_parsing(const LocalOrigin& local, std::string_view origin_url) {
    auto url = parse_url(origin_url);
    return url && url->has_authority && url->scheme == local.scheme && url->host == local.host &&
           url->username.empty() && url->password.empty() && !url->port;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// The decision runs on every call, so the usual origins are judged without building a
// Url. Only the authority can make an address of the local scheme fail to parse or differ from the
// local origin (a non-special path, query and fragment always parse), so this answers as
// local_by_parsing does; nothing means a rare shape that is left to the parser.
std::optional<bool> local_without_parsing(const LocalOrigin& local, std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    // Parsing drops tabs and newlines anywhere, which can join a look-alike into a match.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }))
        return std::nullopt;
    // Any other scheme, or none, is not local.
    const std::string_view scheme = local.scheme;
    if (!starts_with_ignoring_case(text, scheme) || text.substr(scheme.size(), 1) != ":") return false;
    text.remove_prefix(scheme.size() + 1);
    // Without "//" there is no authority, hence no host.
    if (!text.starts_with("//")) return false;
    text.remove_prefix(2);
    std::string_view authority =
        text.substr(0, std::find_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '?' || c == '#'; }) -
                           text.begin());
    // Credentials, even empty ones, are the parser's to judge.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    // The host alone or with an empty port; any port text gives a port or an error.
    if (authority.ends_with(':')) authority.remove_suffix(1);
    return authority == local.host;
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
                        std::string_view webview_label, std::string_view origin_url, const LocalOrigin& origin) {
    const bool local = origin.contains(origin_url);
    if (local && !set.has_own_command_permissions && !key.starts_with("plugin:")) return Admitted{};

    if (const CommandGrants* denied = find(set.denied, key)) {
        for (const auto& e : denied->entries)
            if (context_matches(e, local, origin_url))
                return refused(key);
    }

    Admitted kept;
    if (const CommandGrants* allowed = find(set.allowed, key)) {
        for (const auto& e : allowed->entries) {
            if (!context_matches(e, local, origin_url)) continue;
            if (any_match(e.webviews, webview_label) || any_match(e.windows, window_label)) kept.push_back(&e);
        }
    }
    if (kept.empty()) return refused(key);
    return kept;
}

}  // namespace webshell::acl

namespace webshell {

bool LocalOrigin::contains(std::string_view url) const {
    if (scheme.empty() || host.empty()) return false;
    if (auto local = acl::local_without_parsing(*this, url)) return *local;
    return acl::local_by_parsing(*this, url);
}

}  // namespace webshell
