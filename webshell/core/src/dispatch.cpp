// A call's route: the permission decision, then a facility's operation or the application's dispatcher.
#include "webshell/app.hpp"

namespace webshell {

// Every refusal on this route rejects through the call's responder, so the page gets a reason
// instead of waiting.
void App::on_call(WindowHandle handle, Invocation call) {
    const WindowEntry* w = find_window(handle);
    if (!w) {
        call.responder.reject("the call comes from a window that no longer exists");
        return;
    }
    call.window_label = w->label;
    // The first webview stands for the window; a window without any lends its own label, so the
    // decision below has a label to check.
    call.webview_label = w->webviews.empty() ? w->label : w->webviews.front();
    // Decided before any facility or handler sees the call, and the resulting grants travel with
    // it.
    auto decision = acl::decide(*context_.permissions, call.key, call.window_label, call.webview_label, call.origin,
                                context_.local_origin);
    if (!decision) {
        call.responder.reject(decision.error().message);
        return;
    }
    call.grants = std::move(*decision);

    if (const auto key = acl::CommandKey::parse(call.key); key.facility_operation) {
        Facility* f = facility(key.facility);
        if (!f) {
            call.responder.reject("facility " + std::string(key.facility) + " not found");
            return;
        }
        // Returning false means the operation was not taken, and the call is then rejected here,
        // so a facility that answers must return true.
        if (!f->invoke(*this, key.name, call))
            call.responder.reject("operation " + std::string(key.facility) + "|" + std::string(key.name) +
                                  " is not supported");
        return;
    }
    if (!handler_ || !handler_(*this, call)) call.responder.reject("Command " + call.key + " not found");
}

}  // namespace webshell
