// What starts the program at login, as every platform's entry offers it: enable, disable, is_enabled.
#pragma once

#include <string>
#include <vector>

#include "webshell/error.hpp"

namespace tovarin::autostart {

// What a login entry starts: the program, with its arguments, under the app's name.
struct EntrySettings {
    std::string app_name;        // names the entry
    std::string app_identifier;  // reverse-domain id; names files where a store needs one
    std::string program_path;    // the running program's own file, as the system reports it
    std::vector<std::string> args;
};

// The per-user entry that starts the program at login.
class LoginEntry {
public:
    virtual ~LoginEntry() = default;
    virtual webshell::Result<void> enable() = 0;
    virtual webshell::Result<void> disable() = 0;
    virtual webshell::Result<bool> is_enabled() = 0;
};

}  // namespace tovarin::autostart
