// Finding the main window and toggling, hiding or quitting, in lenient and strict forms.
#pragma once

#include <optional>

#include "webshell/app.hpp"

namespace tovarin {

inline constexpr std::string_view kMainLabel = "main";

// The window hosting the web view "main", only while every web view in it carries the
// window's own label.
std::optional<webshell::Window> find_main_window(webshell::App& app);

// Lenient forms for the tray, the menu and the close hook: every failure is discarded.
// A failed visibility query counts as hidden, a failed always-on-top query as off.
void toggle_main_visibility(webshell::App& app);
void toggle_main_always_on_top(webshell::App& app);
void hide_window_quietly(const webshell::Window& window);

// Strict forms for the host commands: stop at the first failure and return it.
// Each returns the state just set.
webshell::Result<bool> toggle_visibility_strict(const webshell::Window& window);
webshell::Result<bool> toggle_always_on_top_strict(const webshell::Window& window);

// Asks the loop to end with status 0; when the request cannot be delivered, cleans up
// and ends the process at once, also with 0.
void quit_application(webshell::App& app);

}  // namespace tovarin
