#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "webshell/backend.hpp"

namespace webshell::gtk {

struct EngineOptions {
    // No GPU: composite nothing, which gives first frames sooner and less memory.
    bool software_rendering = false;
};

struct ViewLabels {
    std::string window;
    std::string webview;
};

// What the engine asks of the windows around it.
class ViewDirectory {
public:
    virtual ~ViewDirectory() = default;
    virtual BackendHost* host() const = 0;
    virtual std::optional<ViewLabels> labels_of(WebKitWebView* view) const = 0;
    // The engine cannot show anything at all (its content process died before the
    // first page): say why and end.
    [[noreturn]] virtual void engine_failed(const std::string& why) = 0;
};

// The WebKit context shared by every web view: persistent data under the application's
// identifier, the asset scheme and the call endpoint.
class WebEngine {
public:
    WebEngine(EngineOptions options, ViewDirectory& views);
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // A web view for the window definition, with the bridge and the local scripts
    // installed and its first page loading. The caller owns the floating reference.
    Result<WebKitWebView*> create_view(const WindowConfig& config, const WebviewSetup& setup);

private:
    Result<void> ensure_context(const WebviewSetup& setup);

    EngineOptions options_;
    ViewDirectory& views_;
    WebKitWebContext* context_ = nullptr;
    const AssetTable* assets_ = nullptr;
};

// The address a window definition's first page has in this engine.
std::string start_address(const WindowUrl& url);

}  // namespace webshell::gtk
