// Opening addresses and files with the system's default handlers, within the opener scope the application grants.
#include "opener/opener_facility.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link_click_script.hpp"
#include "webshell/call_answer.hpp"
#include "webshell/call_args.hpp"
#include "webshell/glob.hpp"
#include "webshell/url.hpp"

namespace tovarin::opener {
namespace {

using nlohmann::json;
using webshell::acl::Scope;

// Whether one scope entry ({"url": pattern}, {"path": pattern}) matches `value`.
// Entries that are not JSON objects count as `broken`.
bool entry_matches(std::string_view entry, std::string_view field, std::string_view value, bool broken) {
    json e = json::parse(entry, nullptr, false);
    if (e.is_discarded() || !e.is_object()) return broken;
    auto it = e.find(field);
    return it != e.end() && it->is_string() && webshell::glob_match(it->get<std::string>(), value);
}

// Allowed when an allow entry of any scope matches and no deny entry does. A deny
// entry that cannot be read denies everything: a broken table must not open doors.
bool scopes_allow(std::span<const Scope> scopes, std::string_view field, std::string_view value) {
    bool allowed = false;
    for (const Scope& s : scopes) {
        for (std::string_view d : s.deny)
            if (entry_matches(d, field, value, true)) return false;
        for (std::string_view a : s.allow)
            if (!allowed && entry_matches(a, field, value, false)) allowed = true;
    }
    return allowed;
}

// The canonical form of `url` when the scopes allow it.
std::optional<std::string> allowed_url(std::span<const Scope> scopes, std::string_view url) {
    auto parsed = webshell::parse_url(url);
    if (!parsed) return std::nullopt;
    std::string canonical = parsed->serialize();
    if (!scopes_allow(scopes, "url", canonical)) return std::nullopt;
    return canonical;
}

// The scopes an admitted call brings: those its grant entries name, and the global
// scope of "opener".
std::vector<Scope> scopes_of(const webshell::App& app, const webshell::Invocation* call) {
    std::vector<Scope> out;
    const webshell::acl::PermissionSet* set = app.context().permissions;
    if (!set) return out;
    if (call) {
        for (const auto* entry : call->grants) {
            if (!entry || !entry->scope) continue;
            for (const auto& cs : set->command_scopes)
                if (cs.id == *entry->scope) out.push_back(cs.scope);
        }
    }
    if (const auto* global = set->global_scope("opener")) out.push_back(global->scope);
    return out;
}

// Web content may not pick the program that opens something: "with" must be absent or null.
webshell::Result<void> no_program_choice(const webshell::Invocation& call, std::string_view op) {
    auto with = webshell::optional_arg(call, op, "with");
    if (!with) return std::unexpected(with.error());
    if (!*with) return {};
    return webshell::invalid_arg(op, "with", "choosing the program that opens it is not allowed; leave it out");
}

// The paths to reveal: "paths" (a list) or "path"; each absolute and existing.
webshell::Result<std::vector<std::string>> reveal_paths(const webshell::Invocation& call) {
    constexpr std::string_view op = "reveal_item_in_dir";
    std::vector<std::string> paths;
    auto list = webshell::optional_arg(call, op, "paths");
    if (!list) return std::unexpected(list.error());
    if (*list) {
        if (!(*list)->is_array()) return webshell::invalid_type(op, "paths", **list, "a list of paths");
        for (const json& p : **list) {
            if (!p.is_string()) return webshell::invalid_type(op, "paths", p, "a string");
            paths.push_back(p.get<std::string>());
        }
        if (paths.empty()) return webshell::invalid_arg(op, "paths", "expected at least one path");
    } else {
        auto path = webshell::required_string(call, op, "path");
        if (!path) return std::unexpected(path.error());
        paths.push_back(std::move(*path));
    }
    for (const auto& p : paths) {
        std::filesystem::path fs_path(p);
        if (p.empty() || !fs_path.is_absolute()) return webshell::fail("cannot reveal " + p + ": the path is not absolute");
        std::error_code ec;
        if (!std::filesystem::exists(fs_path, ec))
            return webshell::fail("cannot reveal " + p + ": " + (ec ? ec.message() : std::string("no such file or folder")));
    }
    return paths;
}

class OpenerFacility final : public webshell::Facility {
public:
    explicit OpenerFacility(std::unique_ptr<Launcher> launcher) : launcher_(std::move(launcher)) {}

    std::string_view name() const override { return "opener"; }

    bool invoke(webshell::App& app, std::string_view op, webshell::Invocation& call) override {
        if (op == "open_url") open_url(app, call);
        else if (op == "open_path") open_path(app, call);
        else if (op == "reveal_item_in_dir") reveal(call);
        else return false;
        return true;
    }

    std::string local_page_script() const override { return std::string(detail::link_click_script()); }

    // The new-window path: the global scope only (no call, so no grant entries). The
    // check runs here; the launch, like the operations', off the UI thread.
    webshell::Result<void> open_external(const webshell::App& app, std::string_view url, LaunchDone done) {
        auto canonical = allowed_url(scopes_of(app, nullptr), url);
        if (!canonical) return webshell::fail("not allowed to open url " + std::string(url));
        if (!launcher_) return webshell::fail("the opener has no launcher");
        return webshell::run_detached([launcher = launcher_, target = std::move(*canonical), done = std::move(done)] {
            auto launched = launcher->open_url(target);
            if (done) done(std::move(launched));
        });
    }

private:
    void open_url(const webshell::App& app, webshell::Invocation& call) {
        const auto& r = call.responder;
        auto url = webshell::required_string(call, "open_url", "url");
        if (!url) return r.reject(url.error().message);
        if (auto ok = no_program_choice(call, "open_url"); !ok) return r.reject(ok.error().message);
        auto canonical = allowed_url(scopes_of(app, &call), *url);
        if (!canonical) return r.reject("not allowed to open url " + *url);
        launch(r, [launcher = launcher_, target = std::move(*canonical)] { return launcher->open_url(target); });
    }

    void open_path(const webshell::App& app, webshell::Invocation& call) {
        const auto& r = call.responder;
        auto path = webshell::required_string(call, "open_path", "path");
        if (!path) return r.reject(path.error().message);
        if (auto ok = no_program_choice(call, "open_path"); !ok) return r.reject(ok.error().message);
        // Patterns see the path with "." and ".." resolved, so "/allowed/../etc" cannot pass as "/allowed/*".
        std::filesystem::path fs_path(*path);
        std::string normal = fs_path.lexically_normal().string();
        if (!fs_path.is_absolute() || !scopes_allow(scopes_of(app, &call), "path", normal))
            return r.reject("not allowed to open path " + *path);
        launch(r, [launcher = launcher_, target = std::move(normal)] { return launcher->open_path(target); });
    }

    void reveal(webshell::Invocation& call) {
        const auto& r = call.responder;
        auto paths = reveal_paths(call);
        if (!paths) return r.reject(paths.error().message);
        launch(r, [launcher = launcher_, targets = std::move(*paths)]() -> webshell::Result<void> {
            for (const auto& p : targets)
                if (auto ok = launcher->reveal(p); !ok) return ok;
            return {};
        });
    }

    template <class Work>
    void launch(const webshell::Responder& r, Work work) {
        if (!launcher_) return r.reject("the opener has no launcher");
        // Launching can wait on D-Bus activation of a file manager or browser.
        webshell::answer_in_background(r, std::move(work));
    }

    std::shared_ptr<Launcher> launcher_;
};

}  // namespace

bool url_allowed(const Scope& scope, std::string_view url) {
    return allowed_url(std::span<const Scope>(&scope, 1), url).has_value();
}

std::unique_ptr<webshell::Facility> make_opener_facility(std::unique_ptr<Launcher> launcher) {
    return std::make_unique<OpenerFacility>(std::move(launcher));
}

webshell::Result<void> open_external(webshell::App& app, std::string_view url, LaunchDone done) {
    auto* opener = dynamic_cast<OpenerFacility*>(app.facility("opener"));
    if (!opener) return webshell::fail("the opener facility is not registered");
    return opener->open_external(app, url, std::move(done));
}

}  // namespace tovarin::opener
