// The permission decision under the permission set as built, on arbitrary keys, labels
// and caller addresses. Nothing is ever admitted for a remote caller; local content is
// admitted exactly to the bare commands and, in the window main, to the granted
// operations; every refusal carries the key as sent.
//
// Input: key, window label, web-view label and the caller's address, separated by
// newlines (the address takes the rest, newlines included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "widget_context.hpp"
#include "fuzz_check.hpp"
#include "tables.hpp"
#include "webshell/acl.hpp"
#include "webshell/url.hpp"

namespace {

using webshell::acl::PermissionSet;

// The set's shape that the oracle below relies on, checked once: no denials, no scopes
// per command, no remote grants, every entry for the window label "main" exactly.
bool set_has_expected_shape(const PermissionSet& set) {
    if (!set.denied.empty() || !set.command_scopes.empty() || set.has_own_command_permissions) return false;
    for (const auto& command : set.allowed) {
        if (command.entries.empty() || !command.key.starts_with("plugin:")) return false;
        for (const auto& e : command.entries)
            if (!e.local || !e.webviews.empty() || e.scope || e.windows.size() != 1 || e.windows[0] != "main")
                return false;
    }
    return true;
}

bool granted(const PermissionSet& set, std::string_view key) {
    for (const auto& command : set.allowed)
        if (command.key == key) return true;
    return false;
}

std::string_view next_field(std::string_view& rest) {
    std::size_t nl = rest.find('\n');
    std::string_view field = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PermissionSet& set = tovarin::tables::permissions();
    static const webshell::LocalOrigin local_origin = tovarin::local_origin();
    static const bool shape = set_has_expected_shape(set);
    FUZZ_CHECK(shape, "the built permission set is not shaped as this target expects");

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view key = next_field(rest), window = next_field(rest), webview = next_field(rest);
    const std::string_view origin = rest;

    auto url = webshell::parse_url(origin);
    const bool local = url && url->has_authority && url->scheme == local_origin.scheme &&
                       url->host == local_origin.host && !url->port && url->username.empty() && url->password.empty();
    FUZZ_CHECK(local_origin.contains(origin) == local, "the caller is classified against the parse");

    auto decision = webshell::acl::decide(set, key, window, webview, webshell::Origin::parse(origin), local_origin);
    if (!local) {
        FUZZ_CHECK(!decision, "a remote caller was admitted");
    } else if (!key.starts_with("plugin:")) {
        FUZZ_CHECK(decision && decision->empty(), "local content was refused a bare command");
    } else {
        const bool expected = granted(set, key) && window == "main";
        FUZZ_CHECK(decision.has_value() == expected, "a local call was decided against the set");
        if (decision) {
            FUZZ_CHECK(!decision->empty(), "an admitted operation carries no grant");
            for (const auto* e : *decision) FUZZ_CHECK(e->local && !e->scope, "an admitted grant is not the set's");
        }
    }
    if (!decision) {
        FUZZ_CHECK(decision.error().message == "Command " + std::string(key) + " not allowed by ACL",
                   "the refusal text does not name the key as sent");
    }
    return 0;
}
