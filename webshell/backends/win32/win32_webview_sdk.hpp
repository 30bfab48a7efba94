// The web view SDK's declarations, with the version this program targets.
#pragma once

#include <windows.h>

#include <WebView2.h>

namespace webshell::win32 {

// The runtime version the SDK in use was made for (the engine checks against it).
inline constexpr const wchar_t* kTargetRuntimeVersion = L"131.0.2903.40";

}  // namespace webshell::win32
