// The process environment that GTK and WebKit start in (scrollbars, software rendering).
#pragma once

namespace webshell::gtk {

// Sets up the process environment before GTK starts. Returns whether rendering will be
// software-only (no GPU render node, or Mesa told to use software).
bool prepare_rendering_environment();

}  // namespace webshell::gtk
