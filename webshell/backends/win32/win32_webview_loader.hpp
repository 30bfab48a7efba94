// The web view loader DLL, taken from the program's own folder, and the runtime it finds.
#pragma once

#include <string>

#include "webshell/error.hpp"
#include "win32_webview_sdk.hpp"

namespace webshell::win32 {

// Where users get the runtime.
inline constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct WebviewLoader {
    decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
    decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version = nullptr;
};

// Loads the loader by its full path beside the program (never through the DLL search
// path), once per process. Fails with a text for the user naming the missing file.
Result<const WebviewLoader*> load_webview_loader();

// The installed runtime's version; fails (ErrorKind::RuntimeMissing, with where to get
// it) when there is none.
Result<std::string> installed_runtime_version(const WebviewLoader& loader);

}  // namespace webshell::win32
