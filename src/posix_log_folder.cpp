// Where the widget's log goes on Linux: the XDG state folder.
#include <cstdlib>

#include "log_folder.hpp"

namespace tovarin {

webshell::Result<std::filesystem::path> log_folder(std::string_view identifier) {
    // The base directory rules ignore a relative value.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::filesystem::path(state) / identifier;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / identifier;
    return webshell::fail("neither XDG_STATE_HOME nor HOME names a folder");
}

}  // namespace tovarin
