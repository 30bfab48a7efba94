// The scripted events (WEBVIEW_STANDIN_SCRIPT: a JSON list), raised one after another
// once the first navigation finished, each after the previous one was answered; and the
// engine's own navigation events for Navigate.
#include "objects.hpp"

#include <cstdio>
#include <memory>
#include <utility>

namespace standin {

namespace {

// Replays a JSON list of events against the current web view and simulates the engine's navigation
// events. start_script loads the list and posts the first step; step hands one event to its
// runner, which raises it on the view's handlers, records the result and normally posts the next
// step once any deferral or delay is over. The script's position and view are shared, unlocked
// state, so this runs on the UI thread. navigate, navigate_to_string and reload raise the same
// navigation events but finish by calling the caller's done instead of advancing the script.
struct Script {
    std::vector<json> events;
    std::size_t next = 0;
    WebView* view = nullptr;
    bool waiting_for_view = false;  // a browser process ended: the next web view goes on
};
Script script;

// Milliseconds a handler's deferral may stay open. Unset or empty gives 5000; text that does not
// start with a number gives 0, as atoi does.
unsigned answer_ms() {
    std::string v = env("WEBVIEW_STANDIN_ANSWER_MS");
    return v.empty() ? 5000u : static_cast<unsigned>(std::atoi(v.c_str()));
}

// `ok` tells an empty file from one that could not be opened, since both return an empty string.
std::string read_file(const std::string& path, bool& ok) {
    ok = false;
    FILE* f = _wfopen(wide(path).c_str(), L"rb");
    if (!f) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    ok = true;
    return out;
}

// The index in the table is returned as the enum value, so the order must match
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT: "image" is at index 3 and yields 3. A new name cannot simply
// be inserted in the middle. Unknown names count as other.
int context_of(const std::string& name) {
    static const char* names[] = {"all", "document", "stylesheet", "image", "media", "font", "script",
                                  "xml_http_request", "fetch", "text_track", "event_source", "websocket",
                                  "manifest", "signed_exchange", "ping", "csp_violation_report", "other"};
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
        if (name == names[i]) return i;
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// A name that is neither of the two worker kinds, a misspelt one included, counts as a document
// source.
unsigned source_kind_of(const std::string& name) {
    if (name == "shared_worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    if (name == "service_worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
}


// What the engine does before WebResourceRequested: a request to a registered custom
// scheme that carries an Origin goes on only if the registration allows that origin,
// its own included (a POST always carries one); "null" never is.
bool blocked_by_scheme(const std::string& uri, const Headers& headers) {
    const std::string* origin = find_header(headers, "Origin");
    if (!origin) return false;
    auto* environment = current_environment();
    if (!environment) return false;
    std::string scheme = lower(uri.substr(0, uri.find(':')));
    for (const auto& reg : environment->schemes) {
        // The first registration with this scheme decides; later ones of the same name are not
        // consulted. If its list of allowed origins is empty, a request with an Origin is blocked.
        if (lower(reg.name) != scheme) continue;
        if (*origin == "null") return true;
        for (const auto& pattern : reg.allowed_origins)
            if (wildcard_match(pattern, *origin)) return false;
        return true;
    }
    return false;
}

// Waits for a deferral taken by a handler, or gives up after answer_ms(); then runs
// `settle(answered)` once. A completion after giving up is recorded.
void await_deferral(Deferral* deferral, json line, std::function<void(bool)> settle) {
    // Shared between the two closures below, which are copied separately; whichever runs first
    // sets it, and that keeps settle from running twice.
    auto settled = std::make_shared<bool>(false);
    UINT_PTR timer = after(answer_ms(), [settled, settle] {
        if (*settled) return;
        *settled = true;
        settle(false);
    });
    // Must be called on the UI thread, since cancel changes the timer map. Example with the
    // default wait: completion after 200 ms cancels the timer and settles with true; completion
    // after 6000 ms finds the flag set by the timer and leaves just a late_complete line.
    deferral->on_complete = [settled, settle, timer, line] {
        if (*settled) {
            record({{"event", "late_complete"}, {"of", line}});
            return;
        }
        *settled = true;
        cancel(timer);
        settle(true);
    };
}

void step();

// Posting instead of calling lets the current runner and its handlers return first, and keeps a
// long script from nesting one call per event.
void next_step() { post(step); }

// Invokes the handlers in turn, even after one has cancelled, and returns the final state of the
// cancel flag. The navigation takes its id from the view's counter here, so callers recover it as
// next_navigation - 1.
bool raise_navigation_starting(WebView* view, const std::wstring& uri, bool user, bool frame,
                               COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
    auto* args = new NavigationArgs(uri, user, view->next_navigation++);
    args->kind = kind;
    auto* iargs = reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args);
    for (auto& h : view->handlers_of(frame ? Event::FrameNavigationStarting : Event::NavigationStarting)) {
        auto* handler = reinterpret_cast<ICoreWebView2NavigationStartingEventHandler*>(h.p);
        handler->lpVtbl->Invoke(handler, view->as_interface(), iargs);
    }
    // Read before the release below, which may delete the arguments.
    bool cancelled = args->cancel;
    release<NavigationArgs>(reinterpret_cast<ICoreWebView2NavigationStartingEventArgs3*>(args));
    return cancelled;
}

void raise_navigation_completed(WebView* view, UINT64 id, const std::wstring& uri, const Outcome& outcome) {
    // Written before the handlers run, so lines they cause come after this one in the record.
    record({{"event", "navigation_completed"}, {"uri", utf8(uri.c_str())}, {"id", id}, {"success", outcome.success},
            {"web_error_status", static_cast<int>(outcome.error)}, {"http_status", outcome.http_status},
            {"at_ms", GetTickCount64()}});
    auto* args = new CompletedArgs(outcome.success, id, outcome.error, outcome.http_status);
    for (auto& h : view->handlers_of(Event::NavigationCompleted)) {
        auto* handler = reinterpret_cast<ICoreWebView2NavigationCompletedEventHandler*>(h.p);
        handler->lpVtbl->Invoke(handler, view->as_interface(),
                                reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    }
    release<CompletedArgs>(reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs2*>(args));
}

// A top-level navigation that went on: the new source, then its end after the outcome's
// delay; `done` runs after that.
void finish_navigation(WebView* view, UINT64 id, const std::wstring& uri, const Outcome& outcome,
                       std::function<void()> done) {
    view->source = uri;
    // Keeps the view alive until a delayed completion has run; the closure releases it after its
    // last use of the view.
    add_ref<WebView>(view->as_interface());
    auto complete = [view, id, uri, outcome, done] {
        raise_navigation_completed(view, id, uri, outcome);
        release<WebView>(view->as_interface());
        done();
    };
    // Without a delay the completion event and `done` run before this function returns, so callers
    // must be ready for `done` inside their own call.
    if (outcome.delay_ms)
        after(outcome.delay_ms, complete);
    else
        complete();
}

// Outcomes for the Navigate calls to come, from WEBVIEW_STANDIN_NAVIGATE; success after.
std::vector<Outcome>& navigate_outcomes() {
    // The initialiser runs once, on the first call, so the variable and its file are read a single
    // time and later calls see the queue as it was left.
    static std::vector<Outcome> queue = [] {
        std::vector<Outcome> out;
        std::string path = env("WEBVIEW_STANDIN_NAVIGATE");
        if (path.empty()) return out;
        bool ok = false;
        // With exceptions off, bad JSON gives a discarded value, which is not an array and ends in
        // the invalid branch, as does the empty text of a failed read.
        json parsed = json::parse(read_file(path, ok), nullptr, false);
        if (!ok || !parsed.is_array()) {
            record({{"navigate_outcomes", "invalid"}, {"path", path}, {"read", ok}});
            return out;
        }
        for (const auto& given : parsed) out.push_back(outcome_from(given));
        return out;
    }();
    return queue;
}

// Takes outcomes in file order. With two in the file, the third navigation that asks gets a
// default Outcome. navigate and reload draw from the same queue.
Outcome next_navigate_outcome() {
    auto& queue = navigate_outcomes();
    if (queue.empty()) return Outcome{};
    Outcome first = queue.front();
    queue.erase(queue.begin());
    return first;
}

void run_navigation(const json& ev, bool frame) {
    std::string uri = ev.value("uri", "");
    bool user = ev.value("user_initiated", true);
    const std::string kind_name = ev.value("kind", "new_document");
    const auto kind = kind_name == "back_or_forward" ? COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD
                      : kind_name == "reload"        ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD
                                                     : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    bool cancelled = raise_navigation_starting(script.view, wide(uri), user, frame, kind);
    // The counter was advanced when the event was raised: a navigation with id 7 leaves it at 8,
    // and 8 - 1 gives 7 again. This relies on no other navigation having started on the view in
    // between.
    const UINT64 id = script.view->next_navigation - 1;
    record({{"event", frame ? "frame_navigation_starting" : "navigation_starting"}, {"uri", uri},
            {"user_initiated", user}, {"cancelled", cancelled}, {"top", utf8(script.view->source.c_str())}});
    // A frame navigation or a cancelled one gets no completed event here, so the script goes on at
    // once. Otherwise next_step is the `done` callback, and the event's delay_ms also holds back
    // the next event.
    if (!frame && !cancelled)
        return finish_navigation(script.view, id, wide(uri), outcome_from(ev.value("completed", json::object())),
                                 next_step);
    next_step();
}

void run_resource(const json& ev) {
    std::string uri = ev.value("uri", "");
    std::string method = ev.value("method", "GET");
    Headers headers;
    const json given = ev.value("headers", json::object());
    for (const auto& [name, value] : given.items())
        headers.emplace_back(name, value.get<std::string>());
    std::string source = ev.value("source", "document");
    // Without a given context a GET counts as a document load and other methods as a fetch, so a
    // plain POST is matched against filters as "fetch".
    int context = context_of(ev.value("context", method == "GET" ? "document" : "fetch"));
    json line = {{"event", "resource"}, {"uri", uri}, {"method", method}};
    if (auto* origin = find_header(headers, "Origin")) line["origin"] = *origin;
    if (ev.contains("id")) line["id"] = ev["id"];
    // The filter is checked before the scheme rule, so a request failing both is recorded as
    // unfiltered. In either case no handler sees it.
    if (!script.view->filtered(uri, context, source_kind_of(source))) {
        line["result"] = "unfiltered";
        record(line);
        return next_step();
    }
    if (blocked_by_scheme(uri, headers)) {
        line["result"] = "blocked_by_scheme";
        record(line);
        return next_step();
    }
    auto* request = new Request(uri, method, headers, ev.value("body", ""));
    auto* args = new ResourceArgs(request, context, source_kind_of(source));
    for (auto& h : script.view->handlers_of(Event::WebResourceRequested)) {
        auto* handler = reinterpret_cast<ICoreWebView2WebResourceRequestedEventHandler*>(h.p);
        handler->lpVtbl->Invoke(handler, script.view->as_interface(),
                                reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    }
    // Set before settle is built, because the lambda captures its own copy of `line`.
    line["deferred"] = args->deferral != nullptr;
    // The arguments stay alive (and leak) until the widget answered: a test run is short.
    auto settle = [args, line](bool answered) mutable {
        // Tested first: after a timeout the result is "unanswered" even if a response had already
        // been set on the arguments.
        if (!answered) {
            line["result"] = "unanswered";
        } else if (!args->response) {
            line["result"] = "no_response";
        } else if (auto* own = as_response(args->response)) {
            line["result"] = "answered";
            // Merges the response's description into the line; a key already present, such as
            // "result", would be overwritten.
            line.update(own->describe());
        } else {
            line["result"] = "foreign_response";
        }
        record(line);
        next_step();
    };
    if (args->deferral) {
        await_deferral(args->deferral, line, settle);
    } else {
        settle(true);
    }
}

void run_new_window(const json& ev) {
    std::string uri = ev.value("uri", "");
    auto* args = new NewWindowArgs(wide(uri), ev.value("user_initiated", true));
    for (auto& h : script.view->handlers_of(Event::NewWindowRequested)) {
        auto* handler = reinterpret_cast<ICoreWebView2NewWindowRequestedEventHandler*>(h.p);
        handler->lpVtbl->Invoke(handler, script.view->as_interface(),
                                reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    }
    json line = {{"event", "new_window"}, {"uri", uri}, {"deferred", args->deferral != nullptr}};
    // The handled flag and the new window are read when settling, not right after the handlers,
    // because a handler that took a deferral may set them later.
    auto settle = [args, line](bool answered) mutable {
        line["answered"] = answered;
        line["handled"] = args->handled != FALSE;
        line["new_window_set"] = args->new_window != nullptr;
        record(line);
        next_step();
    };
    if (args->deferral) {
        await_deferral(args->deferral, line, settle);
    } else {
        settle(true);
    }
}

// ProcessFailed of `kind`; the browser process's end closes the web view, and the script
// goes on once the program has made a new one and navigated it.
void run_process_failed(const json& ev) {
    static const std::pair<const char*, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds[] = {
        {"browser_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"render_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"render_process_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    };
    const std::string name = ev.value("kind", "render_process_exited");
    // Also the fallback for an unknown name: the handlers then get a render process exit, while
    // the record keeps the name as given.
    auto kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    for (const auto& [n, k] : kinds)
        if (name == n) kind = k;
    // A local copy, because a handler may create a new web view, and start_script would then
    // replace script.view during the loop.
    WebView* view = script.view;
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    // Set before the handlers are invoked, so they already find the view closed.
    if (browser) view->closed = true;
    record({{"event", "process_failed"}, {"kind", name}, {"at_ms", GetTickCount64()}});
    auto* args = new ProcessFailedArgs(kind);
    for (auto& h : view->handlers_of(Event::ProcessFailed)) {
        auto* handler = reinterpret_cast<ICoreWebView2ProcessFailedEventHandler*>(h.p);
        handler->lpVtbl->Invoke(handler, view->as_interface(),
                                reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    }
    release<ProcessFailedArgs>(reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    if (browser) {
        // No step is posted, which pauses the script; a later start_script call clears the flag
        // and posts one.
        script.waiting_for_view = true;
        return;
    }
    next_step();
}

void step() {
    if (script.next >= script.events.size()) {
        // Equality holds just once, so "done" is recorded a single time: with 3 events, next is 3
        // here, becomes 4, and a further call returns silently.
        if (script.next == script.events.size()) {
            ++script.next;
            record({{"script", "done"}, {"events", script.events.size()}});
        }
        return;
    }
    // The position advances before the event is dispatched, so whichever step comes next takes the
    // following event.
    const json ev = script.events[script.next++];
    std::string type = ev.value("type", "");
    if (type == "navigation_starting") return run_navigation(ev, false);
    if (type == "frame_navigation_starting") return run_navigation(ev, true);
    if (type == "resource") return run_resource(ev);
    if (type == "new_window") return run_new_window(ev);
    if (type == "process_failed") return run_process_failed(ev);
    if (type == "wait_ms") {
        // The timer calls step directly, since it already fires from the message loop and no extra
        // post is needed.
        after(ev.value("ms", 0u), step);
        return;
    }
    // An unknown or absent type is recorded and skipped, so the rest of the script still runs.
    record({{"event", "unknown"}, {"given", ev}});
    next_step();
}

}  // namespace

Outcome outcome_from(const json& given) {
    static const std::pair<const char*, COREWEBVIEW2_WEB_ERROR_STATUS> names[] = {
        {"unknown", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
        {"certificate_common_name_is_incorrect", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
        {"certificate_expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
        {"certificate_is_invalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
        {"server_unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
        {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"connection_aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
        {"connection_reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"cannot_connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"host_name_not_resolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
        {"operation_canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"redirect_failed", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
        {"unexpected_error", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR},
    };
    Outcome out;
    out.success = given.value("success", true);
    // The default follows `success`: {"success": false} alone gives status 0 and, below, the error
    // operation_canceled, while an empty object gives success with 200.
    out.http_status = given.value("http_status", out.success ? 200 : 0);
    out.delay_ms = given.value("delay_ms", 0u);
    // A given status wins, as a number or as a name from the table. A name not found there leaves
    // the Outcome's initial error, not operation_canceled.
    if (auto it = given.find("web_error_status"); it != given.end()) {
        if (it->is_number_integer()) out.error = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(it->get<int>());
        else if (it->is_string())
            for (const auto& [name, value] : names)
                if (it->get<std::string>() == name) out.error = value;
    } else if (!out.success) {
        out.error = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    }
    return out;
}

void navigate(WebView* view, const std::wstring& uri, bool user_initiated, std::function<void()> done) {
    bool cancelled = raise_navigation_starting(view, uri, user_initiated, false);
    const UINT64 id = view->next_navigation - 1;
    record({{"event", "navigation_starting"}, {"uri", utf8(uri.c_str())}, {"by", "Navigate"}, {"cancelled", cancelled}});
    // A cancelled navigation leaves the source as it was, raises no completed event and takes no
    // outcome from the queue, but `done` still runs.
    if (cancelled) return done();
    finish_navigation(view, id, uri, next_navigate_outcome(), std::move(done));
}

void navigate_to_string(WebView* view, const std::wstring& html, std::function<void()> done) {
    // The announced URI carries the length instead of the content: 12 UTF-16 units of html give
    // "data:text/html;charset=utf-8,(12 characters)".
    const std::wstring uri = env("WEBVIEW_STANDIN_STRING_URI") == "about:blank"
                                 ? L"about:blank"
                                 : L"data:text/html;charset=utf-8,(" + std::to_wstring(html.size()) + L" characters)";
    bool cancelled = raise_navigation_starting(view, uri, false, false);
    const UINT64 id = view->next_navigation - 1;
    record({{"event", "navigation_starting"}, {"uri", utf8(uri.c_str())}, {"by", "NavigateToString"},
            {"cancelled", cancelled}});
    if (cancelled) return done();
    // The source becomes about:blank whichever URI was announced, and a default Outcome is used,
    // so queued outcomes stay for navigate and reload.
    finish_navigation(view, id, L"about:blank", Outcome{}, std::move(done));
}

void reload(WebView* view, std::function<void()> done) {
    // Copied, since handlers of the starting event run before the URI is used again and might
    // change the view's source.
    const std::wstring uri = view->source;
    bool cancelled = raise_navigation_starting(view, uri, false, false, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
    const UINT64 id = view->next_navigation - 1;
    record({{"event", "navigation_starting"}, {"uri", utf8(uri.c_str())}, {"by", "Reload"}, {"cancelled", cancelled}});
    if (cancelled) return done();
    finish_navigation(view, id, uri, next_navigate_outcome(), std::move(done));
}

void start_script(WebView* view) {
    add_ref<WebView>(view->as_interface());  // the script's for the process's life
    // Must be read before script.view is overwritten; it tells the first call, which loads the
    // script, from later ones, which just move it to another view.
    const bool started = script.view != nullptr;
    script.view = view;
    if (started) {
        record({{"script", "moved"}, {"waiting", script.waiting_for_view}});
        // Posts a step only if the script was paused by a browser process exit. Doing so while it
        // is still running would start a second chain of steps beside the first.
        if (std::exchange(script.waiting_for_view, false)) next_step();
        return;
    }
    std::string path = env("WEBVIEW_STANDIN_SCRIPT");
    if (!path.empty()) {
        bool ok = false;
        std::string text = read_file(path, ok);
        json parsed = ok ? json::parse(text, nullptr, false) : json();
        // Unreadable files and bad JSON both end here; the "read" field tells them apart. Since
        // script.view is already set, a later call does not try to load again.
        if (!ok || !parsed.is_array()) {
            record({{"script", "invalid"}, {"path", path}, {"read", ok}});
            return;
        }
        script.events.assign(parsed.begin(), parsed.end());
    }
    // Also reached without a script path: the record then shows 0 events, and the posted step
    // writes "done".
    record({{"script", "started"}, {"events", script.events.size()}});
    next_step();
}

}  // namespace standin
