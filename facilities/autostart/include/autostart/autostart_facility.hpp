// Start at login as a facility pages may call, and the platform's program path and login entry it relies on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autostart/login_entry.hpp"
#include "webshell/app.hpp"

namespace tovarin::autostart {

// The running program's own file as the system reports it.
webshell::Result<std::string> current_program_path();

// The login entry this platform uses (the freedesktop autostart entry on Linux, the
// Run key of the registry on Windows).
std::unique_ptr<LoginEntry> make_platform_entry(const EntrySettings& settings);

struct AutostartOptions {
    std::vector<std::string> args;  // passed to the program when it starts at login
    std::function<webshell::Result<std::string>()> program_path = current_program_path;
    std::function<std::unique_ptr<LoginEntry>(const EntrySettings&)> make_entry = make_platform_entry;
};

// The facility "autostart": enable, disable, is_enabled. Initialisation takes the name
// from the package information and the program path from the system, and fails when
// the path cannot be determined. The operations run off the UI thread.
std::unique_ptr<webshell::Facility> make_autostart_facility(AutostartOptions options);

}  // namespace tovarin::autostart
