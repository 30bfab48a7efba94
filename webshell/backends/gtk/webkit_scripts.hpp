// The call bridge's page script with this engine's transport: a fetch POST to the call endpoint.
#pragma once

#include <string>
#include <string_view>

namespace webshell::gtk {

// Defines the page-side invoke function named `invoke_name` (see webshell/bridge.hpp)
// in every frame at document start.
std::string bridge_script(std::string_view invoke_name);

}  // namespace webshell::gtk
