// Where the widget's log goes on this system.
#pragma once

#include <filesystem>
#include <string_view>

#include "webshell/error.hpp"

namespace tovarin {

// Linux: $XDG_STATE_HOME/<identifier> (~/.local/state/<identifier> when unset);
// Windows: %LOCALAPPDATA%\<identifier>\logs. An error when the system does not say.
webshell::Result<std::filesystem::path> log_folder(std::string_view identifier);

}  // namespace tovarin
