// Starting with the main window hidden when the login entry launched the program.
#include "start_hidden.hpp"

#include <algorithm>

#include "window_controls.hpp"

namespace tovarin {

bool started_at_login(std::span<const std::string> args) {
    // Whole bytes only: an argument that is not valid UTF-8 cannot equal the ASCII text.
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == kAutostartArg; });
}

void hide_if_started_at_login(webshell::App& app, std::span<const std::string> args) {
    if (!started_at_login(args)) return;
    if (auto window = find_main_window(app)) hide_window_quietly(*window);
}

}  // namespace tovarin
