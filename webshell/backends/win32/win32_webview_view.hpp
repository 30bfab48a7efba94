// One window's web view as the engine keeps it.
#pragma once

#include <optional>
#include <string>

#include "webshell/reload_throttle.hpp"
#include "win32_webview.hpp"

namespace webshell::win32 {

struct WebEngine::View {
    WindowHandle window{};
    HWND hwnd = nullptr;
    WindowConfig config;
    std::string start_address;
    bool file_pages_allowed = false;  // the window's own first page is a file: address
    bool visible = true;              // what the window shows; applied once the controller exists
    bool creating = false;            // the controller is on its way
    bool own_navigation_pending = false;  // the next top-level navigation is the start address
    bool error_page_pending = false;      // the next top-level navigation shows an error page
    std::optional<UINT64> error_page_navigation;  // its id: not reported
    std::optional<UINT64> reported_navigation;    // the top-level load whose start was reported
    std::string reported_uri;
    std::string resume_address;  // the last page that loaded: loaded again after an engine restart
    ReloadThrottle reloads;  // after its content process ended
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    ComPtr<ICoreWebView2_19> webview19;  // memory targets; empty on older runtimes
};

}  // namespace webshell::win32
