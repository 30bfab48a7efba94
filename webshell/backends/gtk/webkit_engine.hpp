// The WebKit context every web view shares: engine data folders, the asset scheme and the call endpoint.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "gtk_owned.hpp"
#include "webshell/backend.hpp"
#include "webshell/call_endpoint.hpp"
#include "webshell/engine_host.hpp"

namespace webshell::gtk {

struct EngineOptions {
    // No GPU: composite nothing, which gives first frames sooner and less memory.
    bool software_rendering = false;
};

class WebEngine {
public:
    // Answers to calls reach the UI thread through `tasks`.
    WebEngine(EngineOptions options, EngineHost& host, std::shared_ptr<TaskQueue> tasks);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // A web view for `window`'s definition, with the bridge and the local scripts
    // installed and its first page loading. The caller owns the floating reference.
    Result<WebKitWebView*> create_view(const WindowConfig& config, const WebviewSetup& setup, WindowHandle window);

    CallEndpoint& calls() { return calls_; }
    const CallEndpoint& calls() const { return calls_; }

private:
    Result<void> ensure_context(const WebviewSetup& setup);

    EngineOptions options_;
    EngineHost& host_;
    ObjectRef<WebKitWebContext> context_;
    CallEndpoint calls_;  // after the context: open calls are finished while it lives
    const AssetTable* assets_ = nullptr;
    LocalOrigin local_;
};

}  // namespace webshell::gtk
