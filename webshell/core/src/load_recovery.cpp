// Recovery of a window's failed document: the error page, the retries, the network coming back.
#include "webshell/app.hpp"

#include <algorithm>

#include "webshell/log.hpp"

namespace webshell {
namespace {

const char* error_name(LoadOutcome::Error error) {
    using E = LoadOutcome::Error;
    switch (error) {
        case E::None: return "none";
        case E::Cancelled: return "cancelled";
        case E::NameNotResolved: return "the host name did not resolve";
        case E::NoNetwork: return "no network";
        case E::CannotConnect: return "cannot connect";
        case E::TimedOut: return "timed out";
        case E::ConnectionLost: return "connection lost";
        case E::Tls: return "the secure connection failed";
        case E::Unexplained: return "unexplained";
        case E::Other: return "other";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn when a new one is not named.
    return "?";
}

}  // namespace

// Feeds one event to the window's LoadRetry and carries out the step it returns. An unknown handle
// is ignored, as the window may be gone. The label is copied so that it stays valid in follow even
// if the window list changes.
template <class F>
void App::retry_event(WindowHandle handle, F event) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.handle == handle; });
    if (it == windows_.end()) return;
    const std::string label = it->label;
    const bool was_recovering = it->retry.recovering();
    const LoadRetry::Step step = event(it->retry);
    // Comparing the state before and after the event logs the recovery once, at the moment it
    // ends, and not for every ordinary load.
    if (was_recovering && !it->retry.recovering()) log::write(log::Level::Info, "window " + label + ": the page loads again");
    follow(label, step);
}

// Carries out a step in a fixed order: error page, timer, load. One step may ask for several of
// these.
void App::follow(std::string_view label, const LoadRetry::Step& step) {
    // Windows are looked up by label each time, since a pointer into windows_ may not survive a
    // change to the list.
    auto find = [this, label]() -> WindowEntry* {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.label == label; });
        return it == windows_.end() ? nullptr : &*it;
    };
    WindowEntry* w = find();
    if (!w) return;
    if (step.show_error_page && error_page_) {
        // The page is the application's; a failure to show it leaves the engine's own.
        if (std::string html = error_page_(*step.show_error_page); !html.empty())
            (void)backend_->show_error_page(w->handle, html, step.show_error_page->url);
    }
    if (step.arm_timer) {
        log::write(log::Level::Info, "window " + std::string(label) + ": the next attempt in " +
                                         std::to_string(step.arm_timer->count() / 1000) + " s");
        // The token is handed back to on_timer to tell it which timer fired. The callback owns a
        // copy of the label, because the view would not outlive this call, and does nothing if the
        // window has gone by then.
        const std::uint64_t token = step.timer;
        (void)backend_->post_after(*step.arm_timer, [this, label = std::string(label), token] {
            auto it = std::find_if(windows_.begin(), windows_.end(),
                                   [&](const WindowEntry& e) { return e.label == label; });
            if (it != windows_.end()) follow(label, it->retry.on_timer(token));
        });
    }
    if (step.load) {
        log::write(log::Level::Info, "window " + std::string(label) + ": loading " + *step.load + " again");
        // A load refused at once is fed back as a finished load with error Other and status 0, and
        // the step that yields is followed in turn. The window is looked up again first, as the
        // backend call may have changed the list.
        if (auto r = backend_->load_url(w->handle, *step.load); !r) {
            // No attempt is under way after all: the recovery waits for its next turn.
            if ((w = find())) follow(label, w->retry.on_load_finished({*step.load, LoadOutcome::Error::Other, 0}));
        }
    }
}

void App::on_load_started(WindowHandle handle, std::string_view url) {
    retry_event(handle, [url](LoadRetry& r) { return r.on_load_started(url); });
}

// Only failures are logged, but successes reach the retry state too, which is how a recovery can
// end. A status of 0 means there is none to report.
void App::on_load_finished(WindowHandle handle, const LoadOutcome& outcome) {
    if (failure_of(outcome)) {
        std::string text = "the page " + outcome.url + " failed to load: " + error_name(outcome.error);
        if (outcome.http_status) text += ", status " + std::to_string(outcome.http_status);
        log::write(log::Level::Warning, text);
    }
    retry_event(handle, [&outcome](LoadRetry& r) { return r.on_load_finished(outcome); });
}

void App::on_network_available() {
    log::write(log::Level::Info, "the system reports the network back");
    // The handles are collected first because handling one window can reach the backend and alter
    // windows_ during the loop; retry_event skips a handle whose window has gone.
    std::vector<WindowHandle> handles;
    for (const auto& w : windows_) handles.push_back(w.handle);
    for (WindowHandle h : handles) retry_event(h, [](LoadRetry& r) { return r.on_network_available(); });
}

}  // namespace webshell
