// The widget's host commands on the calling window: visibility, opacity, always on top.
#include "commands.hpp"

#include "webshell/call_answer.hpp"
#include "webshell/call_args.hpp"
#include "window_controls.hpp"

namespace tovarin {
namespace {

// The window whose one web view made the call.
webshell::Result<webshell::Window> calling_window(webshell::App& app, const webshell::Invocation& call) {
    auto window = app.get_window(call.window_label);
    if (!window) return webshell::fail("window " + call.window_label + " not found");
    auto webviews = app.webview_labels(call.window_label);
    // The size is tested first because front() on an empty list is undefined. A window holding two
    // web views is refused even if one of them is the caller, since the toggles act on the whole
    // window.
    if (webviews.size() != 1 || webviews.front() != call.webview_label)
        return webshell::fail("web view " + call.webview_label + " is not the only web view of window " +
                              call.window_label);
    return *window;
}

// Runs a strict toggle on the calling window.
webshell::Result<bool> on_calling_window(webshell::App& app, const webshell::Invocation& call,
                                         webshell::Result<bool> (*toggle)(const webshell::Window&)) {
    // A failed lookup is passed on and the toggle does not run; otherwise the toggle's own result,
    // value or error, goes back to be answered.
    auto window = calling_window(app, call);
    if (!window) return std::unexpected(window.error());
    return toggle(*window);
}

webshell::Result<bool> set_window_opacity(webshell::App& app, const webshell::Invocation& call) {
    auto window = calling_window(app, call);
    if (!window) return std::unexpected(window.error());
    if (auto opacity = webshell::required_f64(call, "set_window_opacity", "opacity"); !opacity)
        return std::unexpected(opacity.error());
    return webshell::fail("window opacity not yet implemented (P1)");
}

}  // namespace

bool dispatch_command(webshell::App& app, webshell::Invocation& call) {
    // An unknown name returns false without touching the responder, so the call is still
    // unanswered for whoever asked. A known name is handed to webshell::answer first, and the
    // result is true even when that answer is an error.
    const std::string& name = call.key;
    if (name == "toggle_visibility")
        webshell::answer(call.responder, on_calling_window(app, call, toggle_visibility_strict));
    else if (name == "toggle_always_on_top")
        webshell::answer(call.responder, on_calling_window(app, call, toggle_always_on_top_strict));
    else if (name == "set_window_opacity")
        webshell::answer(call.responder, set_window_opacity(app, call));
    else
        return false;
    return true;
}

}  // namespace tovarin
