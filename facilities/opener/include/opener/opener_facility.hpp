// Opening addresses and files with the system's default handlers, within the opener scope the application grants.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "webshell/acl.hpp"
#include "webshell/app.hpp"
#include "webshell/error.hpp"

namespace tovarin::opener {

// Hands addresses and files to the system's default handlers. Implementations never
// pass an address through a command interpreter.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual webshell::Result<void> open_url(std::string_view url) = 0;
    virtual webshell::Result<void> open_path(std::string_view path) = 0;
    // Shows the file in the system's file manager.
    virtual webshell::Result<void> reveal(std::string_view path) = 0;
};

// The platform's launcher (GIO on Linux, the shell on Windows).
std::unique_ptr<Launcher> make_system_launcher();

// Whether `url` may be opened under `scope`: the address must parse, and its canonical
// form must match an allowed {"url": pattern} and no denied one.
bool url_allowed(const webshell::acl::Scope& scope, std::string_view url);

// The facility "opener": open_url, open_path, reveal_item_in_dir, and the link-click
// script for local content. Opens what the application's global scope for "opener"
// allows; the same check serves new-window requests (see open_external).
std::unique_ptr<webshell::Facility> make_opener_facility(std::unique_ptr<Launcher> launcher);

// Receives the outcome of a launch that runs in the background.
using LaunchDone = std::function<void(webshell::Result<void>)>;

// Opens `url` with the facility's launcher when the opener scope allows it; the shell's
// new-window handler. The scope is checked on the calling thread, which a refusal or a
// worker that cannot be started fails at once with a clear text; the launch itself runs
// on a worker and reports to `done`, if given.
webshell::Result<void> open_external(webshell::App& app, std::string_view url, LaunchDone done = {});

}  // namespace tovarin::opener
