// The web view (ICoreWebView2 up to _27, answered up to WEBVIEW_STANDIN_WEBVIEW_VERSION,
// 22 by default) and its settings: every call recorded with its arguments.
#include "objects.hpp"

namespace standin {

namespace {

// These arrays serve as the interface name in each record and as template arguments, which need
// objects with static storage; a string literal can't be passed there.
constexpr char kWebView[] = "ICoreWebView2_27";
constexpr char kSettings[] = "ICoreWebView2Settings9";

// The table's functions are plain functions that receive the interface pointer; this leads back to
// the object behind it.
WebView* wv(ICoreWebView2_27* p) { return self<WebView>(p); }

// The names stand in the order of the enum's values, so the value is the index: 0 gives "all", 3
// gives "image", 16 gives "other". Negative values and values from 17 up give "unknown".
const char* context_name(int c) {
    static const char* names[] = {"all", "document", "stylesheet", "image", "media", "font", "script",
                                  "xml_http_request", "fetch", "text_track", "event_source", "websocket",
                                  "manifest", "signed_exchange", "ping", "csp_violation_report", "other"};
    return c >= 0 && c < static_cast<int>(std::size(names)) ? names[c] : "unknown";
}

HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2_27* s, ICoreWebView2Settings** out) {
    // Here as in the other methods the call is recorded before the arguments are checked, so a
    // rejected call shows up in the log too.
    record_call(kWebView, "get_Settings");
    if (!out) return E_POINTER;
    auto* settings = wv(s)->settings;
    // This reference is for the caller, who releases it; the view keeps its own until it is
    // destroyed. The casts work because a Settings9 table begins with the slots of the base
    // settings interface, so one pointer serves for both.
    add_ref<Settings>(reinterpret_cast<ICoreWebView2Settings9*>(settings));
    *out = reinterpret_cast<ICoreWebView2Settings*>(settings);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_source(ICoreWebView2_27* s, LPWSTR* out) {
    record_call(kWebView, "get_Source");
    if (!out) return E_POINTER;
    *out = co_string(wv(s)->source);
    return S_OK;
}

// Records and validates at once, then leaves the load itself to a posted task, so the caller gets
// S_OK before anything is loaded. A null URI or a closed view is refused before any state changes,
// which means such a call doesn't use up the first navigation.
HRESULT STDMETHODCALLTYPE navigate_to(ICoreWebView2_27* s, LPCWSTR uri) {
    auto* view = wv(s);
    record_call(kWebView, "Navigate", {{"uri", utf8(uri)}, {"first", !view->navigated}, {"at_ms", GetTickCount64()}});
    if (!uri) return E_INVALIDARG;
    if (view->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Read before the flag is set, and set here rather than in the task: if Navigate is called
    // twice before the queue runs, only the earlier call sees first as true and the script is
    // started once.
    bool first = !view->navigated;
    view->navigated = true;
    // Keeps the view alive while the task waits and the navigation runs. The completion callback
    // gives this reference back, so it must run exactly once, and the release comes after
    // start_script because the view may go away with it.
    add_ref<WebView>(s);
    // The caller's string is only guaranteed during the call, so the task needs a copy.
    std::wstring target = uri;
    post([view, target, first] {
        navigate(view, target, false, [view, first] {
            if (first) start_script(view);
            release<WebView>(view->as_interface());
        });
    });
    return S_OK;
}

// Follows the same pattern as navigate_to, with a copied string and a reference held until
// completion. It leaves the navigated flag alone, so it doesn't start the script, and a later
// Navigate still counts as the first.
HRESULT STDMETHODCALLTYPE navigate_string(ICoreWebView2_27* s, LPCWSTR html) {
    auto* view = wv(s);
    record_call(kWebView, "NavigateToString", {{"html", utf8(html)}, {"at_ms", GetTickCount64()}});
    if (!html) return E_INVALIDARG;
    if (view->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    add_ref<WebView>(s);
    std::wstring content = html;
    post([view, content] { navigate_to_string(view, content, [view] { release<WebView>(view->as_interface()); }); });
    return S_OK;
}

// Posts the reload and holds a reference until it completes. The source recorded is the one at the
// time of the call, which a navigation still in the queue may change before the reload runs.
HRESULT STDMETHODCALLTYPE reload_page(ICoreWebView2_27* s) {
    auto* view = wv(s);
    record_call(kWebView, "Reload", {{"source", utf8(view->source.c_str())}, {"at_ms", GetTickCount64()}});
    if (view->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    add_ref<WebView>(s);
    post([view] { reload(view, [view] { release<WebView>(view->as_interface()); }); });
    return S_OK;
}

// add_/remove_ for one event: the handler is kept (with a reference) under a token.
template <Event E, const char* Name, class Handler>
HRESULT STDMETHODCALLTYPE add_handler(ICoreWebView2_27* s, Handler* handler, EventRegistrationToken* token) {
    record_call(kWebView, Name);
    if (!handler || !token) return E_POINTER;
    auto* view = wv(s);
    // Handlers of all types share one kind of table, so they are stored as IUnknown, whose three
    // methods open every COM vtable. Whoever raises the event has to cast back to the handler type
    // that belongs to E.
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    unknown->lpVtbl->AddRef(unknown);
    // One counter serves all events of the view, so no two registrations share a token. Adding the
    // same handler twice gives two tokens, two entries and two references, each removed on its
    // own.
    token->value = view->next_token++;
    view->handlers[static_cast<int>(E)][token->value] = unknown;
    return S_OK;
}

// Looks only in the table of event E, so a token from another event is not found. An unknown token
// is still answered with S_OK, and the record's "known" field shows the difference.
template <Event E, const char* Name>
HRESULT STDMETHODCALLTYPE remove_handler(ICoreWebView2_27* s, EventRegistrationToken token) {
    auto& table = wv(s)->handlers[static_cast<int>(E)];
    auto it = table.find(token.value);
    record_call(kWebView, Name, {{"known", it != table.end()}});
    if (it != table.end()) {
        // Gives back the reference taken in add_handler. It comes before erase because the
        // iterator is invalid afterwards.
        it->second->lpVtbl->Release(it->second);
        table.erase(it);
    }
    return S_OK;
}

// The script is recorded and not stored here; the caller is told of success with an id. Ids come
// from one counter for all views and start at "1"; a call without a handler uses none.
HRESULT STDMETHODCALLTYPE add_script(ICoreWebView2_27*, LPCWSTR script,
                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    static int next_id = 1;
    record_call(kWebView, "AddScriptToExecuteOnDocumentCreated", {{"script", utf8(script)}});
    if (!script) return E_INVALIDARG;
    if (handler) {
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
        std::wstring id = std::to_wstring(next_id++);
        // The handler is invoked from a posted task, so it never runs inside the caller's own
        // call. The lambda owns the id text, which keeps the pointer passed to Invoke valid while
        // it runs.
        post([done, id] { done->lpVtbl->Invoke(done.p, S_OK, id.c_str()); });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2_27* s, const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
    record_call(kWebView, "AddWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", context_name(c)}});
    if (!uri) return E_INVALIDARG;
    // Without source kinds a filter takes documents' requests only.
    wv(s)->filters.push_back({utf8(uri), c, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
}

// Like add_filter, but the caller chooses the source kinds. They form a bit mask, kept unsigned so
// that the "all" value with every bit set survives intact; filtered() needs just one bit in
// common.
HRESULT STDMETHODCALLTYPE add_filter_kinds(ICoreWebView2_27* s, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT c,
                                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    record_call(kWebView, "AddWebResourceRequestedFilterWithRequestSourceKinds",
                {{"uri", utf8(uri)}, {"context", context_name(c)}, {"source_kinds", static_cast<unsigned>(kinds)}});
    if (!uri) return E_INVALIDARG;
    wv(s)->filters.push_back({utf8(uri), c, static_cast<unsigned>(kinds)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE remove_filter(ICoreWebView2_27* s, const LPCWSTR uri,
                                        const COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
    record_call(kWebView, "RemoveWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", context_name(c)}});
    auto& f = wv(s)->filters;
    std::erase_if(f, [&](const Filter& x) { return x.uri == utf8(uri) && x.context == c; });
    return S_OK;
}

// One value for the whole process: a level set through one view is what every other view reports.
COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_level = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;

HRESULT STDMETHODCALLTYPE get_memory(ICoreWebView2_27*, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) {
    record_call(kWebView, "get_MemoryUsageTargetLevel");
    if (!out) return E_POINTER;
    *out = memory_level;
    return S_OK;
}

// A level other than low or normal is recorded as "invalid" but is still stored and answered with
// S_OK, so get_memory returns it unchanged.
HRESULT STDMETHODCALLTYPE put_memory(ICoreWebView2_27*, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    const char* name = level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW      ? "low"
                       : level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL ? "normal"
                                                                                : "invalid";
    record_call(kWebView, "put_MemoryUsageTargetLevel", {{"value", name}});
    memory_level = level;
    return S_OK;
}

// The method names are named arrays because add_handler and remove_handler take them as template
// arguments. Each instantiation thus becomes a separate function that fits its vtable slot and
// knows what to record.
constexpr char kAddNavigationStarting[] = "add_NavigationStarting";
constexpr char kRemoveNavigationStarting[] = "remove_NavigationStarting";
constexpr char kAddFrameNavigationStarting[] = "add_FrameNavigationStarting";
constexpr char kRemoveFrameNavigationStarting[] = "remove_FrameNavigationStarting";
constexpr char kAddNavigationCompleted[] = "add_NavigationCompleted";
constexpr char kRemoveNavigationCompleted[] = "remove_NavigationCompleted";
constexpr char kAddNewWindowRequested[] = "add_NewWindowRequested";
constexpr char kRemoveNewWindowRequested[] = "remove_NewWindowRequested";
constexpr char kAddWebResourceRequested[] = "add_WebResourceRequested";
constexpr char kRemoveWebResourceRequested[] = "remove_WebResourceRequested";
constexpr char kAddProcessFailed[] = "add_ProcessFailed";
constexpr char kRemoveProcessFailed[] = "remove_ProcessFailed";

// Builds the function table once, on first use, and shares it between all views.
const ICoreWebView2_27Vtbl* webview_vtable() {
    static const ICoreWebView2_27Vtbl v = [] {
        // This fills the whole table, so it must come before the assignments that replace single
        // slots. A method without an assignment below keeps the entry it gets here.
        auto v = unimplemented<ICoreWebView2_27Vtbl, kWebView>();
        set_unknown<WebView, ICoreWebView2_27>(v);
        v.get_Settings = &get_settings;
        v.get_Source = &get_source;
        v.Navigate = &navigate_to;
        v.NavigateToString = &navigate_string;
        v.Reload = &reload_page;
        v.add_NavigationStarting = &add_handler<Event::NavigationStarting, kAddNavigationStarting,
                                                ICoreWebView2NavigationStartingEventHandler>;
        v.remove_NavigationStarting = &remove_handler<Event::NavigationStarting, kRemoveNavigationStarting>;
        // Takes the same handler type as add_NavigationStarting but a different Event value, so
        // top-level and frame handlers end up in separate tables.
        v.add_FrameNavigationStarting = &add_handler<Event::FrameNavigationStarting, kAddFrameNavigationStarting,
                                                     ICoreWebView2NavigationStartingEventHandler>;
        v.remove_FrameNavigationStarting =
            &remove_handler<Event::FrameNavigationStarting, kRemoveFrameNavigationStarting>;
        v.add_NavigationCompleted = &add_handler<Event::NavigationCompleted, kAddNavigationCompleted,
                                                 ICoreWebView2NavigationCompletedEventHandler>;
        v.remove_NavigationCompleted = &remove_handler<Event::NavigationCompleted, kRemoveNavigationCompleted>;
        v.add_NewWindowRequested = &add_handler<Event::NewWindowRequested, kAddNewWindowRequested,
                                                ICoreWebView2NewWindowRequestedEventHandler>;
        v.remove_NewWindowRequested = &remove_handler<Event::NewWindowRequested, kRemoveNewWindowRequested>;
        v.add_WebResourceRequested = &add_handler<Event::WebResourceRequested, kAddWebResourceRequested,
                                                  ICoreWebView2WebResourceRequestedEventHandler>;
        v.remove_WebResourceRequested = &remove_handler<Event::WebResourceRequested, kRemoveWebResourceRequested>;
        v.add_ProcessFailed =
            &add_handler<Event::ProcessFailed, kAddProcessFailed, ICoreWebView2ProcessFailedEventHandler>;
        v.remove_ProcessFailed = &remove_handler<Event::ProcessFailed, kRemoveProcessFailed>;
        v.AddScriptToExecuteOnDocumentCreated = &add_script;
        v.AddWebResourceRequestedFilter = &add_filter;
        v.RemoveWebResourceRequestedFilter = &remove_filter;
        v.AddWebResourceRequestedFilterWithRequestSourceKinds = &add_filter_kinds;
        v.get_MemoryUsageTargetLevel = &get_memory;
        v.put_MemoryUsageTargetLevel = &put_memory;
        return v;
    }();
    return &v;
}

// -- settings ------------------------------------------------------------------------------

Settings* st(ICoreWebView2Settings9* p) { return self<Settings>(p); }

// One getter for all boolean settings. Name is both the key into flags and the tail of the
// recorded method: with kIsScriptEnabled the record reads "get_IsScriptEnabled".
template <const char* Name>
HRESULT STDMETHODCALLTYPE get_flag(ICoreWebView2Settings9* s, BOOL* out) {
    record_call(kSettings, (std::string("get_") + Name).c_str());
    if (!out) return E_POINTER;
    *out = st(s)->flags[Name];
    return S_OK;
}

template <const char* Name>
HRESULT STDMETHODCALLTYPE put_flag(ICoreWebView2Settings9* s, BOOL value) {
    // Any non-zero BOOL is recorded as true, so the log shows a plain boolean whatever number the
    // caller passed.
    record_call(kSettings, (std::string("put_") + Name).c_str(), {{"value", value != FALSE}});
    st(s)->flags[Name] = value;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_user_agent(ICoreWebView2Settings9* s, LPWSTR* out) {
    record_call(kSettings, "get_UserAgent");
    if (!out) return E_POINTER;
    *out = co_string(st(s)->user_agent);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_user_agent(ICoreWebView2Settings9* s, LPCWSTR value) {
    record_call(kSettings, "put_UserAgent", {{"value", utf8(value)}});
    // A null value is taken as an empty string, since assigning a null pointer to a std::wstring
    // is undefined.
    st(s)->user_agent = value ? value : L"";
    return S_OK;
}

// Makes two constants per flag: STANDIN_FLAG(IsScriptEnabled, TRUE) gives kIsScriptEnabled, the
// text used as key and template argument, and dIsScriptEnabled, that key paired with its initial
// value. A new flag also needs a line in settings_vtable and an entry in the Settings constructor.
#define STANDIN_FLAG(name, initial)                  \
    constexpr char k##name[] = #name;                \
    constexpr std::pair<const char*, BOOL> d##name{k##name, initial};

// Everything starts switched on except password autosave and non-client region support.
STANDIN_FLAG(IsScriptEnabled, TRUE)
STANDIN_FLAG(IsWebMessageEnabled, TRUE)
STANDIN_FLAG(AreDefaultScriptDialogsEnabled, TRUE)
STANDIN_FLAG(IsStatusBarEnabled, TRUE)
STANDIN_FLAG(AreDevToolsEnabled, TRUE)
STANDIN_FLAG(AreDefaultContextMenusEnabled, TRUE)
STANDIN_FLAG(AreHostObjectsAllowed, TRUE)
STANDIN_FLAG(IsZoomControlEnabled, TRUE)
STANDIN_FLAG(IsBuiltInErrorPageEnabled, TRUE)
STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, TRUE)
STANDIN_FLAG(IsPasswordAutosaveEnabled, FALSE)
STANDIN_FLAG(IsGeneralAutofillEnabled, TRUE)
STANDIN_FLAG(IsPinchZoomEnabled, TRUE)
STANDIN_FLAG(IsSwipeNavigationEnabled, TRUE)
STANDIN_FLAG(IsReputationCheckingRequired, TRUE)
STANDIN_FLAG(IsNonClientRegionSupportEnabled, FALSE)
#undef STANDIN_FLAG

#define STANDIN_FLAG_SLOTS(name)            \
    v.get_##name = &get_flag<k##name>;      \
    v.put_##name = &put_flag<k##name>;

const ICoreWebView2Settings9Vtbl* settings_vtable() {
    // Built like the web view's table: filled completely first, then overridden slot by slot, once
    // for all Settings objects.
    static const ICoreWebView2Settings9Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2Settings9Vtbl, kSettings>();
        set_unknown<Settings, ICoreWebView2Settings9>(v);
        // Each line sets both the getter and the setter of a flag, so the two always share one
        // key.
        STANDIN_FLAG_SLOTS(IsScriptEnabled)
        STANDIN_FLAG_SLOTS(IsWebMessageEnabled)
        STANDIN_FLAG_SLOTS(AreDefaultScriptDialogsEnabled)
        STANDIN_FLAG_SLOTS(IsStatusBarEnabled)
        STANDIN_FLAG_SLOTS(AreDevToolsEnabled)
        STANDIN_FLAG_SLOTS(AreDefaultContextMenusEnabled)
        STANDIN_FLAG_SLOTS(AreHostObjectsAllowed)
        STANDIN_FLAG_SLOTS(IsZoomControlEnabled)
        STANDIN_FLAG_SLOTS(IsBuiltInErrorPageEnabled)
        STANDIN_FLAG_SLOTS(AreBrowserAcceleratorKeysEnabled)
        STANDIN_FLAG_SLOTS(IsPasswordAutosaveEnabled)
        STANDIN_FLAG_SLOTS(IsGeneralAutofillEnabled)
        STANDIN_FLAG_SLOTS(IsPinchZoomEnabled)
        STANDIN_FLAG_SLOTS(IsSwipeNavigationEnabled)
        STANDIN_FLAG_SLOTS(IsReputationCheckingRequired)
        STANDIN_FLAG_SLOTS(IsNonClientRegionSupportEnabled)
        v.get_UserAgent = &get_user_agent;
        v.put_UserAgent = &put_user_agent;
        return v;
    }();
    return &v;
}
#undef STANDIN_FLAG_SLOTS

// Highest ICoreWebView2 version to answer for, 22 when the variable is empty. Text that isn't a
// number turns into 0, and then WebView::answers matches none of the versions.
int webview_version() {
    std::string v = env("WEBVIEW_STANDIN_WEBVIEW_VERSION");
    return v.empty() ? 22 : std::atoi(v.c_str());
}

}  // namespace

Settings::Settings() : lpVtbl(settings_vtable()) {
    // Copies the starting values into this object, so a change made through one Settings object
    // stays there. A flag missing from this list would not get its declared initial value.
    for (auto [name, initial] : {dIsScriptEnabled, dIsWebMessageEnabled, dAreDefaultScriptDialogsEnabled,
                                 dIsStatusBarEnabled, dAreDevToolsEnabled, dAreDefaultContextMenusEnabled,
                                 dAreHostObjectsAllowed, dIsZoomControlEnabled, dIsBuiltInErrorPageEnabled,
                                 dAreBrowserAcceleratorKeysEnabled, dIsPasswordAutosaveEnabled,
                                 dIsGeneralAutofillEnabled, dIsPinchZoomEnabled, dIsSwipeNavigationEnabled,
                                 dIsReputationCheckingRequired, dIsNonClientRegionSupportEnabled})
        flags[name] = initial;
}

// Accepts every settings version up to 9, independent of the version limit that applies to the web
// view.
bool Settings::answers(REFIID iid) {
    return iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2 || iid == IID_ICoreWebView2Settings3 ||
           iid == IID_ICoreWebView2Settings4 || iid == IID_ICoreWebView2Settings5 || iid == IID_ICoreWebView2Settings6 ||
           iid == IID_ICoreWebView2Settings7 || iid == IID_ICoreWebView2Settings8 || iid == IID_ICoreWebView2Settings9;
}

// The view owns the reference that comes with the new Settings object, and the destructor gives it
// back.
WebView::WebView() : lpVtbl(webview_vtable()), settings(new Settings()) {}

// Drops the view's hold on its settings and on handlers that were never removed. Settings that a
// client still holds through get_settings live on until that client releases them.
WebView::~WebView() {
    release<Settings>(reinterpret_cast<ICoreWebView2Settings9*>(settings));
    for (auto& table : handlers)
        for (auto& [token, h] : table) h->lpVtbl->Release(h);
}

// Tells whether this view admits to an interface version. The function table always has the full
// _27 layout; only the answer given here makes the view look older.
bool WebView::answers(REFIID iid) {
    static const IID* versions[] = {
        &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
        &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
        &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
        &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
        &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
        &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
        &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27};
    // Index i stands for version i + 1. With the default 22 the loop covers indices 0 to 21, so
    // _22 is answered and _23 refused. The minimum keeps a larger setting such as 40 inside the
    // array, and zero or less skips the loop.
    int newest = std::min(webview_version(), static_cast<int>(std::size(versions)));
    for (int i = 0; i < newest; ++i)
        if (iid == *versions[i]) return true;
    return false;
}

// Returns a copy of the event's handlers, so one that adds or removes registrations while being
// invoked doesn't disturb a loop over the result.
std::vector<Ref<IUnknown>> WebView::handlers_of(Event e) const {
    std::vector<Ref<IUnknown>> out;
    for (const auto& [token, h] : handlers[static_cast<int>(e)]) out.emplace_back(h);
    return out;
}

bool WebView::filtered(const std::string& uri, int context, unsigned source_kind) const {
    for (const auto& f : filters)
        if ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
            (f.source_kinds & source_kind) && wildcard_match(f.uri, uri))
            return true;
    return false;
}

}  // namespace standin
