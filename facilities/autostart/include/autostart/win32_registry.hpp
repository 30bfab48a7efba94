// The per-user registry through the wide-character Win32 calls.
#pragma once

#include <memory>

#include "autostart/registry.hpp"

namespace tovarin::autostart {

// The per-user registry of Windows (HKEY_CURRENT_USER, wide-character calls, the
// system's own error texts). Windows builds only.
std::unique_ptr<Registry> make_win32_registry();

}  // namespace tovarin::autostart
