// A web view's top-level loads: their starts and outcomes reported to the core, and the error page put in place of a failed document.
#include "webkit_load_outcome.hpp"

#include <utility>

namespace webshell::gtk {
namespace {

constexpr const char* kStateKey = "webshell-load-state";

struct LoadState {
    EngineHost* engine = nullptr;
    WindowHandle window{};
    int server_error = 0;  // the 5xx status of the document turned away
    // The alternate content's own load events are not the window's loads: from the
    // request until it finished.
    bool alternate_requested = false;
    bool alternate_started = false;
    bool alternate_shown_now = false;  // set while a load-failed handler runs
};

LoadState* state_of(WebKitWebView* view) { return static_cast<LoadState*>(g_object_get_data(G_OBJECT(view), kStateKey)); }

void report_started(LoadState* state, const char* uri) {
    if (BackendHost* host = state->engine->host()) host->on_load_started(state->window, uri ? uri : "");
}

void report_finished(LoadState* state, const LoadOutcome& outcome) {
    if (BackendHost* host = state->engine->host()) host->on_load_finished(state->window, outcome);
}

LoadOutcome::Error error_of(const GError* error) {
    using E = LoadOutcome::Error;
    if (!error) return E::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return E::Cancelled;
        // The engine's own transport failure: no connection could be made.
        if (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) return E::CannotConnect;
        return E::Other;
    }
    // A download, an ignored response, a navigation a rule turned away.
    if (error->domain == WEBKIT_POLICY_ERROR) return E::Cancelled;
    if (error->domain == G_RESOLVER_ERROR) return E::NameNotResolved;
    if (error->domain == G_TLS_ERROR) return E::Tls;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: return E::Cancelled;
            case G_IO_ERROR_TIMED_OUT: return E::TimedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE: return E::NoNetwork;
            case G_IO_ERROR_HOST_NOT_FOUND: return E::NameNotResolved;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE: return E::CannotConnect;
            case G_IO_ERROR_CONNECTION_CLOSED:
            case G_IO_ERROR_PARTIAL_INPUT: return E::ConnectionLost;
            default: return E::Other;
        }
    }
    return E::Other;
}

gboolean on_decide_response(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response_decision));
    if (status < 500 || status > 599) return FALSE;
    // Not shown: the load fails with a policy error, reported with this status.
    state_of(view)->server_error = int(status);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    LoadState* state = state_of(view);
    if (state->alternate_requested) {
        if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) state->alternate_started = true;
        // The failed load's own end may come first; the alternate content's ends it.
        if (event == WEBKIT_LOAD_FINISHED && state->alternate_started)
            state->alternate_requested = state->alternate_started = false;
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        state->server_error = 0;
        report_started(state, webkit_web_view_get_uri(view));
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The document is there: whatever its status, the load did not fail.
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        const char* uri = webkit_web_view_get_uri(view);
        report_finished(state, {uri ? uri : "", LoadOutcome::Error::None,
                                response ? int(webkit_uri_response_get_status_code(response)) : 0});
    }
}

// TRUE when the failed document was replaced: the engine's own error page stays away.
gboolean report_failure(WebKitWebView* view, const LoadOutcome& outcome) {
    LoadState* state = state_of(view);
    state->alternate_shown_now = false;
    report_finished(state, outcome);
    return std::exchange(state->alternate_shown_now, false) ? TRUE : FALSE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
    LoadState* state = state_of(view);
    if (state->alternate_requested) return FALSE;
    LoadOutcome outcome{failing_uri ? failing_uri : "", error_of(error), 0};
    if (state->server_error) {
        outcome.error = LoadOutcome::Error::None;
        outcome.http_status = std::exchange(state->server_error, 0);
    }
    return report_failure(view, outcome);
}

// A certificate the engine does not trust is never accepted: the load fails.
gboolean on_tls_failed(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    report_failure(view, {failing_uri ? failing_uri : "", LoadOutcome::Error::Tls, 0});
    return TRUE;
}

}  // namespace

void watch_loads(WebKitWebView* view, EngineHost& engine, WindowHandle window) {
    g_object_set_data_full(G_OBJECT(view), kStateKey, new LoadState{&engine, window},
                           [](gpointer p) { delete static_cast<LoadState*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_response), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), nullptr);
}

void show_alternate_page(WebKitWebView* view, const std::string& html, const std::string& failed_url) {
    if (LoadState* state = state_of(view)) {
        state->alternate_requested = true;
        state->alternate_started = false;
        state->alternate_shown_now = true;
    }
    // No base address: nothing in the page resolves against the failed site.
    webkit_web_view_load_alternate_html(view, html.c_str(), failed_url.c_str(), nullptr);
}

}  // namespace webshell::gtk
