// The Win32 backend's web views: one engine environment for the program, one controller
// per window, the asset scheme and the call endpoint answered from resource requests.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <chrono>
#include <string>
#include <vector>

#include "webshell/backend.hpp"
#include "webshell/bridge.hpp"
#include "webshell/call_endpoint.hpp"
#include "webshell/engine_host.hpp"
#include "webshell/navigation.hpp"
#include "webshell/restart_backoff.hpp"
#include "win32_com.hpp"
#include "win32_webview_sdk.hpp"

namespace webshell::win32 {

class WebEngine {
public:
    // Answers to calls reach the UI thread through `tasks`.
    WebEngine(EngineHost& host, std::shared_ptr<TaskQueue> tasks);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    // Closes the web views; calls still open get an error answer.
    ~WebEngine();

    // Checks that the loader and a runtime are there, then starts the window's web view;
    // creation goes on asynchronously and a late failure ends the program through
    // engine_failed, never leaving an empty window.
    Result<void> attach(WindowHandle window, HWND hwnd, const WindowConfig& config, const WebviewSetup& setup);
    // Before the window is destroyed: closes its web view and answers its open calls.
    void detach(WindowHandle window);
    // The window's client area changed size (a resize or a new DPI).
    void fit(WindowHandle window);
    void moved(WindowHandle window);
    // The hidden window is on the screen again: bounds and visibility given again, so that
    // a web view made while it was hidden draws.
    void repaint(WindowHandle window);
    // The window got the keyboard focus: the page takes it.
    void focus(WindowHandle window);
    // Hidden or minimised: the web view stops drawing and lowers its memory use.
    void set_visible(WindowHandle window, bool visible);
    // A top-level load of `url` (win32_webview_loads.cpp).
    Result<void> load(WindowHandle window, const std::string& url);
    // Replaces the document with `html`; its own navigation is not reported.
    Result<void> show_page(WindowHandle window, const std::string& html);
    // The loop has stopped: queued tasks run, later ones are refused, open calls end.
    void end_of_loop();

private:
    struct View;
    class HeldRequest;
    enum class EnvironmentState { None, Pending, Ready };

    Result<void> start_environment(const WebviewSetup& setup);
    void on_environment(HRESULT hr, ICoreWebView2Environment* environment);
    // The engine's browser process ended: every web view is gone with it. The engine is
    // started again and each window's page loaded again; only ends in a row are fatal.
    void browser_process_ended();
    // The engine or a web view could not be (re)made: fatal, unless the engine is being
    // brought back after an end, which then tries again after a while.
    void creation_failed(const Error& why);
    void drop_engine();
    void restart_after(const Error& why);
    void create_controller(View& view);
    void on_controller(WindowHandle window, HRESULT hr, ICoreWebView2Controller* controller);
    Result<void> configure(View& view);
    void open_start_page(View& view);
    // A failed creation of the environment (`view` null) or of a view's controller,
    // named by its cause.
    Error creation_failure(HRESULT hr, const View* view) const;
    View* find(WindowHandle window);
    void apply_visibility(View& view);

    // Navigation (win32_webview_requests.cpp).
    // `request` says the target, the address and whether a user asked; the view's state
    // fills in the rest. A new window the decision lets out goes to the host.
    NavigationDecision decide(View& view, NavigationRequest request);
    bool top_is_local(View& view);
    // The content process ended: the page is reloaded, at most once per short while.
    void content_process_ended(View& view);

    // Top-level loads reported to the core (win32_webview_loads.cpp).
    void navigation_started(View& view, ICoreWebView2NavigationStartingEventArgs* args, const std::string& uri);
    void navigation_completed(View& view, ICoreWebView2NavigationCompletedEventArgs* args);

    // Resource requests (win32_webview_requests.cpp).
    void on_resource_request(View& view, ICoreWebView2WebResourceRequestedEventArgs* args);
    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const WebResponse& response);

    EngineHost& host_;
    std::shared_ptr<TaskQueue> tasks_;
    // Handlers hold this weakly: a completion after the engine is gone does nothing.
    std::shared_ptr<WebEngine*> self_;
    EnvironmentState state_ = EnvironmentState::None;
    RestartBackoff restarts_;
    bool recovering_ = false;  // brought back after its browser process ended; no page loaded yet
    WebviewSetup setup_;  // the first window's; every web view shares the environment
    std::string runtime_version_;
    bool environment_logged_ = false;  // the WEBVIEW2_* variables, logged at the first start
    std::string data_folder_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::map<WindowHandle, std::unique_ptr<View>> views_;
    CallEndpoint calls_;  // after the environment: open calls are finished while it lives
    bool com_initialized_ = false;
};

}  // namespace webshell::win32
