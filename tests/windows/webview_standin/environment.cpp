// The entry point the real loader calls, the environment (with the options it was
// created with) and the controller. Creation completes later, from the calling
// thread's message loop, as the engine's does.
#include <cstdio>
#include <cstdlib>

#include "objects.hpp"

namespace standin {

namespace {

// Stands in for the browser engine behind the WebView2 loader: it hands out COM objects built from
// C-style vtables and records the calls made on them as JSON. The entry point logs the options it
// is given and posts a completion, which makes or reuses one shared Environment and invokes the
// caller's handler. That environment creates a Controller the same way, and the controller owns a
// WebView and keeps its settings as plain fields. Environment variables can make either creation
// step report a failure instead.
constexpr char kEnvironment[] = "ICoreWebView2Environment14";
constexpr char kController[] = "ICoreWebView2Controller4";

// Null until the first environment completion has run, then kept for the rest of the process.
// Later calls reuse the object and overwrite its folder and schemes.
Environment* the_environment = nullptr;

// Whether WEBVIEW_STANDIN_FAIL asks `stage` to fail; if so, records the failure and
// completes `done` with it: WEBVIEW_STANDIN_FAIL_HR (hexadecimal with 0x, or decimal),
// else E_FAIL. A value that does not parse is recorded and fails with E_FAIL.
template <class Handler>
bool failed_by_request(const char* stage, Handler* done) {
    // Stages are matched by their full name; this file uses "environment" and "controller". After
    // a true result the handler has already been invoked, so the caller must simply return.
    if (env("WEBVIEW_STANDIN_FAIL") != stage) return false;
    HRESULT hr = E_FAIL;
    if (const std::string asked = env("WEBVIEW_STANDIN_FAIL_HR"); !asked.empty()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(asked.c_str(), &end, 0);
        // The end check rejects trailing text: "0x80070002" is accepted, while "0x8007zz" is
        // recorded as an error and leaves hr at E_FAIL.
        if (end && *end == '\0' && value <= 0xFFFFFFFFul)
            hr = static_cast<HRESULT>(value);
        else
            record({{"error", "WEBVIEW_STANDIN_FAIL_HR does not parse"}, {"value", asked}});
    }
    char name[16] = "E_FAIL";
    // E_FAIL is logged by name, even when it was asked for by number. Other codes are written as
    // 0x and eight digits, ten characters plus the terminator, which fits the 16-byte buffer.
    if (hr != E_FAIL) std::snprintf(name, sizeof name, "0x%08lX", static_cast<unsigned long>(hr));
    record({{"event", std::string(stage) + "_failed"}, {"hr", name}});
    done->lpVtbl->Invoke(done, hr, nullptr);
    return true;
}

HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment14* self_, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // The call is recorded before the handler is checked, so a rejected call still shows up in the
    // log.
    record_call(kEnvironment, "CreateCoreWebView2Controller",
                {{"parent_is_window", IsWindow(parent) != FALSE}});
    if (!handler) return E_POINTER;
    // The two Refs are copied into the posted task, to keep the handler and the environment alive
    // until it runs after this function has returned.
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    Ref<ICoreWebView2Environment14> keep(self_);
    post([done, keep, parent] {
        if (failed_by_request("controller", done.p)) return;
        auto* c = new Controller(parent);
        record({{"event", "controller_created"}});
        done->lpVtbl->Invoke(done.p, S_OK, reinterpret_cast<ICoreWebView2Controller*>(c));
        // Drops the creator's own reference once the handler has returned. A handler that wants to
        // keep the controller must have added a reference by then, or it is destroyed here.
        release<Controller>(reinterpret_cast<ICoreWebView2Controller4*>(c));
    });
    return S_OK;
}

// Builds a response from the caller's parts; content may be null, and a null reason or header text
// becomes an empty string. The caller receives the new object's reference through out and has to
// release it.
HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment14*, IStream* content, int status, LPCWSTR reason,
                                          LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
    record_call(kEnvironment, "CreateWebResourceResponse",
                {{"status", status}, {"reason", utf8(reason)}, {"headers", utf8(headers)},
                 {"has_content", content != nullptr}});
    if (!out) return E_POINTER;
    auto* r = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(r);
    return S_OK;
}

const ICoreWebView2Environment14Vtbl* environment_vtable() {
    // Built once, on first use, and shared by all Environment objects. The order inside matters:
    // unimplemented fills the table first, and the assignments after it replace the slots that
    // have real behaviour. Moved to the end, it would wipe them out. A method newly supported
    // needs its own assignment here.
    static const ICoreWebView2Environment14Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2Environment14Vtbl, kEnvironment>();
        set_unknown<Environment, ICoreWebView2Environment14>(v);
        v.CreateCoreWebView2Controller = &create_controller;
        v.CreateWebResourceResponse = &create_response;
        return v;
    }();
    return &v;
}

// -- controller ------------------------------------------------------------------------

Controller* ctl(ICoreWebView2Controller4* p) { return self<Controller>(p); }

// The four edges in the order left, top, right, bottom, not a position with width and height.
json rect(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

HRESULT STDMETHODCALLTYPE get_visible(ICoreWebView2Controller4* s, BOOL* out) {
    record_call(kController, "get_IsVisible");
    if (!out) return E_POINTER;
    *out = ctl(s)->visible;
    return S_OK;
}

// Also logs whether the parent window was visible at the moment of the call, so a test can tell if
// the view was switched on before or after its window was shown. Only the flag is stored; no
// window changes.
HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller4* s, BOOL visible) {
    record_call(kController, "put_IsVisible",
                {{"value", visible != FALSE}, {"parent_shown", IsWindowVisible(ctl(s)->parent) != FALSE}});
    ctl(s)->visible = visible;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_bounds(ICoreWebView2Controller4* s, RECT* out) {
    record_call(kController, "get_Bounds");
    if (!out) return E_POINTER;
    *out = ctl(s)->bounds;
    return S_OK;
}

// Stores the rectangle exactly as given, without clipping it to the parent, and get_bounds returns
// the same values. The parent's visibility is logged as in put_visible.
HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller4* s, RECT bounds) {
    record_call(kController, "put_Bounds",
                {{"value", rect(bounds)}, {"parent_shown", IsWindowVisible(ctl(s)->parent) != FALSE}});
    ctl(s)->bounds = bounds;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_zoom(ICoreWebView2Controller4* s, double* out) {
    record_call(kController, "get_ZoomFactor");
    if (!out) return E_POINTER;
    *out = ctl(s)->zoom;
    return S_OK;
}

// Accepts the factor without a range check, and get_zoom reads it back unchanged.
HRESULT STDMETHODCALLTYPE put_zoom(ICoreWebView2Controller4* s, double zoom) {
    record_call(kController, "put_ZoomFactor", {{"value", zoom}});
    ctl(s)->zoom = zoom;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_parent(ICoreWebView2Controller4* s, HWND* out) {
    record_call(kController, "get_ParentWindow");
    if (!out) return E_POINTER;
    *out = ctl(s)->parent;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_parent(ICoreWebView2Controller4* s, HWND parent) {
    // The comparison has to be logged before the new parent is stored; afterwards "same" would
    // always be true.
    record_call(kController, "put_ParentWindow", {{"same", parent == ctl(s)->parent}});
    ctl(s)->parent = parent;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE move_focus(ICoreWebView2Controller4*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    const char* names[] = {"programmatic", "next", "previous"};
    // The range test guards the array index: reason 1 is logged as "next", while 3 or a negative
    // value becomes "invalid". The call succeeds either way, and no focus is moved.
    record_call(kController, "MoveFocus", {{"reason", reason >= 0 && reason < 3 ? names[reason] : "invalid"}});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE notify_moved(ICoreWebView2Controller4*) {
    record_call(kController, "NotifyParentWindowPositionChanged");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close(ICoreWebView2Controller4* s) {
    // Logs the old state before setting it, so the first close records false and repeated ones
    // true. Closing only sets the flag; the view is released in the destructor, and the other
    // controller methods here do not look at closed.
    record_call(kController, "Close", {{"again", ctl(s)->closed}});
    ctl(s)->closed = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_webview(ICoreWebView2Controller4* s, ICoreWebView2** out) {
    record_call(kController, "get_CoreWebView2");
    if (!out) return E_POINTER;
    auto* view = ctl(s)->view;
    // The caller gets a reference of its own, separate from the controller's, and must release it.
    add_ref<WebView>(view->as_interface());
    *out = view->as_interface();
    return S_OK;
}

const ICoreWebView2Controller4Vtbl* controller_vtable() {
    // Follows the same pattern as environment_vtable: one shared table, filled with the
    // unimplemented slots first and then overridden.
    static const ICoreWebView2Controller4Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2Controller4Vtbl, kController>();
        set_unknown<Controller, ICoreWebView2Controller4>(v);
        v.get_IsVisible = &get_visible;
        v.put_IsVisible = &put_visible;
        v.get_Bounds = &get_bounds;
        v.put_Bounds = &put_bounds;
        v.get_ZoomFactor = &get_zoom;
        v.put_ZoomFactor = &put_zoom;
        v.get_ParentWindow = &get_parent;
        v.put_ParentWindow = &put_parent;
        v.MoveFocus = &move_focus;
        v.NotifyParentWindowPositionChanged = &notify_moved;
        v.Close = &close;
        v.get_CoreWebView2 = &get_webview;
        return v;
    }();
    return &v;
}

// -- the options the loader passes ---------------------------------------------------------

std::vector<SchemeRegistration> read_schemes(IUnknown* options, json& line) {
    // Returns the custom schemes and also writes them to the log line. Without options, or without
    // the options4 interface, the line gets "options4": false; with the interface it gets a
    // "schemes" array, which may be empty, so the two cases can be told apart.
    std::vector<SchemeRegistration> out;
    ICoreWebView2EnvironmentOptions4* o4 = nullptr;
    if (!options ||
        FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                               reinterpret_cast<void**>(&o4)))) {
        line["options4"] = false;
        return out;
    }
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** regs = nullptr;
    // The getter hands over a task-allocated array with a reference on each registration. Every
    // element is therefore released in the loop, and the array itself is freed after it.
    if (SUCCEEDED(o4->lpVtbl->GetCustomSchemeRegistrations(o4, &count, &regs)) && regs) {
        for (UINT32 i = 0; i < count; ++i) {
            auto* r = regs[i];
            SchemeRegistration s;
            LPWSTR name = nullptr;
            // If a getter fails, the field keeps the default from SchemeRegistration and the
            // scheme is still listed. The name pointer starts as null, so freeing it is harmless
            // in that case.
            if (SUCCEEDED(r->lpVtbl->get_SchemeName(r, &name))) s.name = utf8(name);
            CoTaskMemFree(name);
            BOOL b = FALSE;
            if (SUCCEEDED(r->lpVtbl->get_TreatAsSecure(r, &b))) s.secure = b;
            b = FALSE;
            if (SUCCEEDED(r->lpVtbl->get_HasAuthorityComponent(r, &b))) s.authority = b;
            UINT32 n = 0;
            LPWSTR* origins = nullptr;
            if (SUCCEEDED(r->lpVtbl->GetAllowedOrigins(r, &n, &origins)) && origins) {
                for (UINT32 k = 0; k < n; ++k) {
                    s.allowed_origins.push_back(utf8(origins[k]));
                    // Each origin string is an allocation of its own and is freed before the array
                    // that holds its pointer.
                    CoTaskMemFree(origins[k]);
                }
                CoTaskMemFree(origins);
            }
            r->lpVtbl->Release(r);
            out.push_back(s);
        }
        CoTaskMemFree(regs);
    }
    o4->lpVtbl->Release(o4);
    json schemes = json::array();
    for (const auto& s : out)
        schemes.push_back({{"name", s.name}, {"treat_as_secure", s.secure}, {"has_authority", s.authority},
                           {"allowed_origins", s.allowed_origins}});
    line["schemes"] = schemes;
    return out;
}

void read_options(IUnknown* options, json& line) {
    // Adds the basic option texts to the log line, or "options": false when the interface is not
    // available. It is queried separately from options4, so either one can be missing without
    // affecting the other.
    ICoreWebView2EnvironmentOptions* o = nullptr;
    if (!options || FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions,
                                                           reinterpret_cast<void**>(&o)))) {
        line["options"] = false;
        return;
    }
    // Takes a getter straight from the vtable, so one helper serves all three texts. The key is
    // written only when the getter succeeds; a missing key in the log therefore means a failed
    // getter.
    auto text = [&](HRESULT (STDMETHODCALLTYPE* get)(ICoreWebView2EnvironmentOptions*, LPWSTR*), const char* key) {
        LPWSTR value = nullptr;
        if (SUCCEEDED(get(o, &value))) line[key] = utf8(value);
        CoTaskMemFree(value);
    };
    text(o->lpVtbl->get_AdditionalBrowserArguments, "additional_browser_arguments");
    text(o->lpVtbl->get_Language, "language");
    text(o->lpVtbl->get_TargetCompatibleBrowserVersion, "target_compatible_browser_version");
    o->lpVtbl->Release(o);
}

}  // namespace

Environment::Environment() : lpVtbl(environment_vtable()) {}

// Says yes to every environment interface from the first to the 14th. One object can serve them
// all because each version extends the one before, so the older tables are a prefix of the newest.
bool Environment::answers(REFIID iid) {
    for (const IID* known : {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                             &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                             &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                             &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8,
                             &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10,
                             &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12,
                             &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14})
        if (iid == *known) return true;
    return false;
}

// Gives null until the first successful environment completion; no reference is added for the
// caller.
Environment* current_environment() { return the_environment; }

// The view is created together with its controller, so get_webview has one to return from the
// start.
Controller::Controller(HWND parent_) : lpVtbl(controller_vtable()), view(new WebView()), parent(parent_) {}

// Gives up only the controller's reference; a view that a client still holds through
// get_CoreWebView2 lives on.
Controller::~Controller() { release<WebView>(view->as_interface()); }

// Versions 1 to 4 share one vtable, as with the environment.
bool Controller::answers(REFIID iid) {
    return iid == IID_ICoreWebView2Controller || iid == IID_ICoreWebView2Controller2 ||
           iid == IID_ICoreWebView2Controller3 || iid == IID_ICoreWebView2Controller4;
}

}  // namespace standin

using namespace standin;

extern "C" HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Pinned: the loader may free the library once the call returns, while the objects,
    // the task window's procedure and the posted completion still live in it.
    HMODULE self_module = nullptr;
    // The function's own address tells the system which module to pin.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self_module);
    start_ui(self_module);
    json line = {{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
                 {"iface", "EmbeddedBrowserWebView"},
                 {"check_running_instance", check_running_instance},
                 {"runtime_type", runtime_type},
                 {"user_data_folder", utf8(user_data_folder)}};
    // Options are read during the call, and the log line is completed before it is recorded, so
    // one entry holds the arguments, texts and schemes together.
    read_options(options, line);
    auto schemes = read_schemes(options, line);
    record(line);
    if (!handler) return E_POINTER;
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
    // Copied into a string because the caller's pointer need not stay valid until the posted task
    // runs.
    std::string folder = utf8(user_data_folder);
    post([done, folder, schemes] {
        if (failed_by_request("environment", done.p)) return;
        if (!the_environment) the_environment = new Environment();  // lives as long as the process
        the_environment->user_data_folder = folder;
        the_environment->schemes = schemes;
        record({{"event", "environment_created"}});
        // No reference is given away here: the global keeps its own, so a handler that stores the
        // environment has to add one.
        done->lpVtbl->Invoke(done.p, S_OK, the_environment->as_interface());
    });
    return S_OK;
}

// S_FALSE tells a caller that the library is still in use, in keeping with the pin set by the
// entry point.
extern "C" HRESULT STDMETHODCALLTYPE StandinDllCanUnloadNow() { return S_FALSE; }
