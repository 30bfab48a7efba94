// The application: its life from build to exit, and the backend's reports that are not a window's, a tray's or a call's.
#include "webshell/app.hpp"

#include <algorithm>
#include <cstdlib>

#include "webshell/bridge.hpp"
#include "webshell/log.hpp"

namespace webshell {

// Drives the application through its backend: run hands over control, and the backend reports back
// through the on_ methods. on_ready completes the web view set-up before it creates the configured
// windows, and runs the set-up hook last, so the hook finds those windows in place. Window records
// are found by the handle the backend reports. Failures during start and in the engine go through
// fatal, which ends the process with code 1.
App::App(std::unique_ptr<Backend> backend, Context context)
    : backend_(std::move(backend)), context_(std::move(context)) {}

App::~App() = default;

Result<void> App::request_exit(int code) { return backend_->request_exit(code); }

void App::cleanup_before_exit() {
    (void)on_ui([this]() -> Result<void> {
        // Clearing the tray list keeps a second clean-up from removing the same trays again.
        // Windows are only hidden and keep their records; a failure to hide one does not stop the
        // rest.
        for (const auto& t : trays_) backend_->remove_tray(t.handle);
        trays_.clear();
        for (const auto& w : windows_) (void)backend_->hide(w.handle);
        return {};
    });
}

void App::exit_now(int code) { backend_->exit_now(code); }

void App::set_new_window_handler(NewWindowHandler handler) { new_window_handler_ = std::move(handler); }

Facility* App::facility(std::string_view name) const {
    for (const auto& f : facilities_)
        if (f->name() == name) return f.get();
    return nullptr;
}

int App::run_until_exit() {
    int status = backend_->run(*this);
    cleanup_before_exit();
    return status;
}

void App::run() {
    int status = run_until_exit();
    // The backend ends the process without static destructors: an engine's own threads
    // may still be running.
    backend_->exit_now(status);
    std::exit(status);
}

void App::fatal(const Error& failure) {
    // An application's own report is expected to log it.
    if (fatal_)
        fatal_(failure);
    else
        log::say(log::Level::Error, "fatal: " + failure.message);
    // Follows the application's own handler too, so returning from that handler does not keep the
    // process going.
    backend_->exit_now(1);
}

void App::on_ready() {
    webview_setup_.assets = context_.assets;
    webview_setup_.local_origin = context_.local_origin;
    webview_setup_.app_identifier = context_.config.identifier;
    webview_setup_.invoke_name = context_.invoke_name;
    // Rebuilt from empty, so scripts do not pile up if this runs again. Facilities with an empty
    // script add nothing.
    webview_setup_.local_scripts.clear();
    for (const auto& f : facilities_)
        if (auto script = f->local_page_script(); !script.empty())
            webview_setup_.local_scripts.push_back(bridge::local_only(script, context_.local_origin));

    for (const auto& window : context_.config.windows) {
        if (!window.create) continue;
        if (auto r = create_window(window); !r) {
            fatal(r.error().within("failed to create window " + window.label));
            return;
        }
    }
    if (setup_) {
        // Taken out of the member before the call, so the hook runs at most once even if on_ready
        // is entered again.
        SetupHook hook = std::move(setup_);
        setup_ = nullptr;
        if (auto r = hook(*this); !r) fatal(r.error().within("failed to set up the application"));
    }
}

void App::on_close_requested(WindowHandle handle) {
    // A report for a window that is no longer recorded is ignored.
    const WindowEntry* w = find_window(handle);
    if (!w) return;
    (void)Window(*this, w->label).close();
}

void App::on_window_destroyed(WindowHandle handle) {
    std::erase_if(windows_, [&](const WindowEntry& w) { return w.handle == handle; });
}

void App::on_webview_added(WindowHandle handle, std::string webview_label) {
    for (auto& w : windows_)
        if (w.handle == handle) w.webviews.push_back(std::move(webview_label));
}

void App::on_engine_failed(const Error& why) { fatal(why); }

void App::on_new_window_request(WindowHandle, std::string_view url) {
    if (new_window_handler_) new_window_handler_(*this, url);
}

std::optional<DownloadQuestion> App::download_question(const DownloadOffer& offer) {
    if (!download_consent_) return std::nullopt;
    return download_consent_(offer);
}

}  // namespace webshell
