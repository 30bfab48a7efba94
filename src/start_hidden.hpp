// Starting with the main window hidden when the login entry launched the program.
#pragma once

#include <span>
#include <string>

#include "webshell/app.hpp"

namespace tovarin {

// The argument the login entry passes.
inline constexpr std::string_view kAutostartArg = "--autostart";

// Whether any process argument, the program path included, is exactly "--autostart".
bool started_at_login(std::span<const std::string> args);

// A start at login ends with the main window hidden; without it nothing happens.
void hide_if_started_at_login(webshell::App& app, std::span<const std::string> args);

}  // namespace tovarin
