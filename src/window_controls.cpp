// Finding the main window and toggling, hiding or quitting, in lenient and strict forms.
#include "window_controls.hpp"

#include <algorithm>

namespace tovarin {

// The lenient toggles look the window up here on each call and do nothing when it is absent; the
// strict ones act on the window they are given.
std::optional<webshell::Window> find_main_window(webshell::App& app) {
    auto host = app.webview_window(kMainLabel);
    if (!host) return std::nullopt;
    auto webviews = app.webview_labels(*host);
    // A host "main" with web views "main" and "side" is refused here, while an empty list would
    // pass.
    if (!std::all_of(webviews.begin(), webviews.end(), [&](const std::string& l) { return l == *host; }))
        return std::nullopt;
    return app.get_window(*host);
}

void toggle_main_visibility(webshell::App& app) {
    auto window = find_main_window(app);
    if (!window) return;
    // Only a successful query that says visible leads to hiding; an error falls through to
    // showing.
    if (auto visible = window->is_visible(); visible && *visible) {
        (void)window->hide();
        return;
    }
    (void)window->show();
    (void)window->set_focus();
}

void toggle_main_always_on_top(webshell::App& app) {
    auto window = find_main_window(app);
    if (!window) return;
    bool on = window->is_always_on_top().value_or(false);
    (void)window->set_always_on_top(!on);
}

void hide_window_quietly(const webshell::Window& window) { (void)window.hide(); }

webshell::Result<bool> toggle_visibility_strict(const webshell::Window& window) {
    auto visible = window.is_visible();
    if (!visible) return std::unexpected(visible.error());
    if (*visible) {
        if (auto r = window.hide(); !r) return std::unexpected(r.error());
        return false;
    }
    if (auto r = window.show(); !r) return std::unexpected(r.error());
    // When only the focus fails, the caller gets an error although the window is already shown.
    if (auto r = window.set_focus(); !r) return std::unexpected(r.error());
    return true;
}

webshell::Result<bool> toggle_always_on_top_strict(const webshell::Window& window) {
    auto on = window.is_always_on_top();
    if (!on) return std::unexpected(on.error());
    if (auto r = window.set_always_on_top(!*on); !r) return std::unexpected(r.error());
    // The value was read before the change, so its negation is the new state.
    return !*on;
}

void quit_application(webshell::App& app) {
    if (app.request_exit(0)) return;
    // Clean-up has to come first, because exit_now ends the process.
    app.cleanup_before_exit();
    app.exit_now(0);
}

}  // namespace tovarin
