// The environment options the web view starts with: our own COM objects for the options
// and the custom scheme registrations (the SDK's own need a template library mingw lacks).
#pragma once

#include <string>
#include <vector>

#include "win32_com.hpp"
#include "win32_webview_sdk.hpp"

namespace webshell::win32 {

struct SchemeRegistration {
    std::wstring scheme;
    bool treat_as_secure = false;
    bool has_authority = false;
    std::vector<std::wstring> allowed_origins;  // patterns; empty: no cross-origin request
};

// Options with `schemes` registered and the SDK's target version; everything else is the
// engine's default.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::vector<SchemeRegistration>& schemes);

}  // namespace webshell::win32
