// Windows by label: the operations web content and the application call, and the core's window table.
#include "webshell/app.hpp"

#include <algorithm>

#include "webshell/webview_rules.hpp"
#include "webshell/work_area.hpp"

namespace webshell {

// Each operation runs on the UI thread against the window's row of the core's table;
// the rules every platform shares are checked here before the backend is asked.

Result<bool> Window::is_visible() const { return app_->native(label_, &Backend::is_visible); }
// The one-line operations pass the label and a Backend member to native(). Those with a rule of
// their own use with_window() to see the window's row as well.
Result<void> Window::show() const { return app_->native(label_, &Backend::show); }
Result<void> Window::hide() const { return app_->native(label_, &Backend::hide); }
Result<bool> Window::is_focused() const { return app_->native(label_, &Backend::is_focused); }
Result<bool> Window::is_always_on_top() const { return app_->native(label_, &Backend::is_always_on_top); }
Result<void> Window::set_always_on_top(bool on) const { return app_->native(label_, &Backend::set_always_on_top, on); }
Result<void> Window::minimize() const { return app_->native(label_, &Backend::minimize); }
Result<void> Window::unmaximize() const { return app_->native(label_, &Backend::unmaximize); }
Result<bool> Window::is_minimized() const { return app_->native(label_, &Backend::is_minimized); }
Result<bool> Window::is_maximized() const { return app_->native(label_, &Backend::is_maximized); }
Result<void> Window::set_position(Position logical) const { return app_->native(label_, &Backend::set_position, logical); }
Result<Size> Window::inner_size() const { return app_->native(label_, &Backend::inner_size); }
Result<Size> Window::outer_size() const { return app_->native(label_, &Backend::outer_size); }
Result<Position> Window::outer_position() const { return app_->native(label_, &Backend::outer_position); }
Result<double> Window::scale_factor() const { return app_->native(label_, &Backend::scale_factor); }
Result<std::string> Window::title() const { return app_->native(label_, &Backend::title); }

Result<void> Window::set_focus() const {
    return app_->with_window(label_, [](Backend& b, const App::WindowEntry& w) -> Result<void> {
        // Refused only when the window is known to be hidden; a failed query leaves it
        // to the platform.
        if (auto visible = b.is_visible(w.handle); visible && !*visible)
            return fail("window " + w.label + " is hidden and cannot take the focus");
        return b.set_focus(w.handle);
    });
}

// Judged by the configuration stored in the row at creation; unmaximize has no matching check.
Result<void> Window::maximize() const {
    return app_->with_window(label_, [](Backend& b, const App::WindowEntry& w) -> Result<void> {
        if (!w.config.maximizable) return fail("window " + w.label + " cannot be maximised");
        return b.maximize(w.handle);
    });
}

// The limit applies to each side, so 0.5 x 600 is refused and 1 x 1 passes. There is no upper
// limit here.
Result<void> Window::set_size(Size logical) const {
    return app_->with_window(label_, [logical](Backend& b, const App::WindowEntry& w) -> Result<void> {
        // Also refuses NaN.
        if (!(logical.width >= 1 && logical.height >= 1)) return fail("a window size must be at least 1 x 1");
        return b.set_size(w.handle, logical);
    });
}

// Asks the listeners first and destroys the window only if none of them prevented it. The lambda
// holds its own copy of the label and so does not depend on this Window object.
Result<void> Window::close() const {
    return app_->on_ui([app = app_, label = label_]() -> Result<void> {
        // Used only for the existence test. A listener may create or destroy windows, which can
        // invalidate the pointer, so it must not be read after the loop; destroy_window searches
        // by label again.
        const App::WindowEntry* w = app->find_window(label);
        if (!w) return fail("window " + label + " not found");
        WindowEvent event;
        // All listeners share one event, and a listener that prevents the close does not stop the
        // later ones from running.
        for (const auto& listener : app->listeners_) listener(Window(*app, label), event);
        // A prevented close counts as success, so the caller cannot tell it from a completed one
        // by the result.
        if (event.close_prevented()) return {};
        return app->destroy_window(label);
    });
}


// The pointer leads into windows_ and must not be kept across an insertion or removal. There is no
// locking here; the callers in this file search from inside on_ui.
const App::WindowEntry* App::find_window(std::string_view label) const {
    for (const auto& w : windows_)
        if (w.label == label) return &w;
    return nullptr;
}

const App::WindowEntry* App::find_window(WindowHandle handle) const {
    for (const auto& w : windows_)
        if (w.handle == handle) return &w;
    return nullptr;
}

// Every check comes before the backend call, so a refused configuration creates no native window.
// config is captured by reference, which relies on on_ui finishing the lambda before it returns.
Result<Window> App::create_window(const WindowConfig& config) {
    return on_ui([this, &config]() -> Result<Window> {
        // Labels must be unique, because lookups by label stop at the first match.
        if (find_window(config.label)) return fail("a window labelled " + config.label + " already exists");
        if (auto r = check_webview(config, webview_setup_); !r) return std::unexpected(r.error());
        // Only the error matters here: a malformed setting stops the creation, while the true or
        // false answer is not used.
        if (auto r = prevents_overflow(config); !r) return std::unexpected(r.error());
        auto handle = backend_->create_window(config, context_.window_icon, webview_setup_);
        if (!handle) return std::unexpected(handle.error());
        // The row is added only once the backend has returned a handle, so a failed creation
        // leaves no entry. Until then, lookups do not find the window.
        windows_.push_back(WindowEntry{config.label, config, *handle, {config.label}, {}});
        return Window(*this, config.label);
    });
}

// Does not switch threads itself, unlike create_window; close() calls it from inside on_ui.
// Listeners are not asked here.
Result<void> App::destroy_window(std::string_view label) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.label == label; });
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    // Copied out because the erase below invalidates the iterator.
    const WindowHandle handle = it->handle;
    windows_.erase(it);  // first: the backend may report the destruction back
    backend_->destroy_window(handle);
    return {};
}

// Gives nullopt both for an unknown label and when on_ui fails. The Window carries the label, not
// a row, so its later calls look the window up again and can fail if it has gone.
std::optional<Window> App::get_window(std::string_view label) {
    auto found = on_ui([this, label = std::string(label)]() -> Result<bool> { return find_window(label) != nullptr; });
    if (!found || !*found) return std::nullopt;
    return Window(*this, std::string(label));
}

// An empty list can mean an unknown window or a failed on_ui call. The list is a copy, so later
// changes to the table do not affect it.
std::vector<std::string> App::webview_labels(std::string_view window_label) const {
    auto r = on_ui([this, label = std::string(window_label)]() -> Result<std::vector<std::string>> {
        const WindowEntry* w = find_window(label);
        return w ? w->webviews : std::vector<std::string>{};
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

// Searches the webview list of each row and gives the label of the first window that contains it.
std::optional<std::string> App::webview_window(std::string_view webview_label) const {
    auto r = on_ui([this, label = std::string(webview_label)]() -> Result<std::optional<std::string>> {
        for (const auto& w : windows_)
            if (std::find(w.webviews.begin(), w.webviews.end(), label) != w.webviews.end()) return w.label;
        return std::nullopt;
    });
    // Two kinds of failure merge here: on_ui returning an error, and no window holding the
    // webview.
    return r ? std::move(*r) : std::nullopt;
}

// Labels come in creation order, since rows are appended and erasing keeps the order of the rest.
std::vector<std::string> App::window_labels() const {
    auto r = on_ui([this]() -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        for (const auto& w : windows_) out.push_back(w.label);
        return out;
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

}  // namespace webshell
