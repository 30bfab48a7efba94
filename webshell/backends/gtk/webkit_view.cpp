// One window's web view: settings, scripts, navigation policy, the content process's end.
#include "webkit_view.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "webkit_engine.hpp"
#include "webkit_load_outcome.hpp"
#include "webshell/bridge.hpp"
#include "webshell/log.hpp"
#include "webshell/navigation.hpp"
#include "webshell/reload_throttle.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {
namespace {

constexpr const char* kStateKey = "webshell-view-state";

struct ViewState {
    EngineHost* engine = nullptr;
    WindowHandle window{};
    LocalOrigin local;
    bool file_pages = false;  // the window's own first page is a file: address
    bool committed = false;   // a page has been shown since the engine started
    std::string own_load;     // the address of the load the shell started, until it is asked for
    ReloadThrottle reloads;   // after the content process ended
};

ViewState* state_of(WebKitWebView* view) {
    return static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

// The same address once both are in their canonical form (the engine adds a "/" path).
bool same_address(std::string_view a, std::string_view b) {
    auto x = parse_url(a), y = parse_url(b);
    return x && y ? x->serialize() == y->serialize() : a == b;
}

const char* uri_of(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

NavigationDecision decide(WebKitWebView* view, WebKitNavigationAction* action, NavigationRequest::Target target) {
    ViewState* state = state_of(view);
    const char* uri = uri_of(action);
    NavigationRequest request;
    request.target = target;
    request.url = uri ? uri : "";
    const char* top = webkit_web_view_get_uri(view);
    request.top_is_local = top && state->local.contains(top);
    // The engine asks for every frame too: only the navigation to the address the shell
    // asked for is its own.
    if (target != NavigationRequest::Target::NewWindow && !state->own_load.empty() &&
        same_address(state->own_load, request.url)) {
        request.own_load = true;
        state->own_load.clear();
    }
    request.file_pages = state->file_pages;
    request.user_initiated = webkit_navigation_action_is_user_gesture(action);
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    request.history = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
    if (target != NavigationRequest::Target::NewWindow && type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        request.modified_click = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 ||
                                 webkit_navigation_action_get_mouse_button(action) == 2;
    const NavigationDecision decision = decide_navigation(request, state->local);
    BackendHost* host = state->engine->host();
    if (decision == NavigationDecision::OpenOutside && host) host->on_new_window_request(state->window, request.url);
    return decision;
}

// Never a second window inside the widget: the host decides where the address goes.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    (void)decide(view, action, NavigationRequest::Target::NewWindow);
    return nullptr;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // The engine does not say whether the navigation is the top document's or a frame's.
    if (decide(view, action, NavigationRequest::Target::Unknown) == NavigationDecision::Allow) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) state_of(view)->committed = true;
}

// A view the reload waits for, without keeping it alive.
struct WeakView {
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
    ~WeakView() { g_weak_ref_clear(&ref); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    GWeakRef ref;
};

void reload(WebKitWebView* view) {
    state_of(view)->reloads.reloaded(ReloadThrottle::Clock::now());
    webkit_web_view_reload(view);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    ViewState* state = state_of(view);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed";
    if (!state->committed) {
        state->engine->engine_failed(Error(std::string("the web engine cannot start: its content process ended (") +
                                           why + ") before showing a page"));
        return;
    }
    const auto wait = state->reloads.on_ended(ReloadThrottle::Clock::now());
    log::say(log::Level::Warning,
             std::string("the web engine's content process ended (") + why + ")" +
                 (!wait ? "" : wait->count() == 0 ? "; reloading the page" : "; reloading the page shortly"));
    if (!wait) return;
    if (wait->count() == 0) return reload(view);
    auto weak = std::make_shared<WeakView>(view);
    state->engine->post_after(*wait, [weak] {
        if (auto* alive = static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref))) {
            reload(alive);
            g_object_unref(alive);
        }
    });
}

void add_script(WebKitUserContentManager* content, const std::string& source, const char* const* allow_list) {
    UniqueHandle<WebKitUserScript*, &webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

std::optional<WindowHandle> window_of_view(WebKitWebView* view) {
    if (ViewState* state = state_of(view)) return state->window;
    return std::nullopt;
}

void load_own(WebKitWebView* view, const std::string& url) {
    if (ViewState* state = state_of(view)) state->own_load = url;
    webkit_web_view_load_uri(view, url.c_str());
}

Result<WebKitWebView*> WebEngine::create_view(const WindowConfig& config, const WebviewSetup& setup,
                                              WindowHandle window) {
    if (auto r = ensure_context(setup); !r) return std::unexpected(r.error());

    ObjectRef<WebKitSettings> settings(webkit_settings_new());
    if (options_.software_rendering)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings.get(), !config.javascript_disabled);
    if (config.devtools) webkit_settings_set_enable_developer_extras(settings.get(), *config.devtools);
    if (config.user_agent) webkit_settings_set_user_agent(settings.get(), config.user_agent->c_str());
    // Hidden, the page keeps the engine's default background throttling, under which its
    // timers stay near their schedule however long the window stays hidden.

    ObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    add_script(content.get(), bridge::fetch_page_script(setup.invoke_name), nullptr);
    // The scripts check the document's origin themselves; the engine's allow-list is a
    // second lock.
    const std::string local_pages = setup.local_origin.serialize() + "/*";
    const char* const allow_list[] = {local_pages.c_str(), nullptr};
    for (const auto& source : setup.local_scripts) add_script(content.get(), source, allow_list);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                              settings.get(), "user-content-manager", content.get(), nullptr));

    const std::string address = start_address(config.url, setup.local_origin);
    auto* state = new ViewState;
    state->engine = &host_;
    state->window = window;
    state->local = setup.local_origin;
    state->file_pages = g_ascii_strncasecmp(address.c_str(), "file:", 5) == 0;
    g_object_set_data_full(G_OBJECT(view), kStateKey, state,
                           [](gpointer p) { delete static_cast<ViewState*>(p); });
    watch_loads(view, host_, window);  // first: it sees a document's answer before the other policies
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    if (!config.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));

    load_own(view, address);
    return view;
}

}  // namespace webshell::gtk
