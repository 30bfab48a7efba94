// The stand-in's objects: environment, controller, web view, settings, requests,
// responses, deferrals and event arguments.
#pragma once

#include "standin.hpp"

#include <map>
#include <string_view>
#include <vector>

namespace standin {

using Headers = std::vector<std::pair<std::string, std::string>>;
// The first value of a header by case-insensitive name; nullptr when absent.
const std::string* find_header(const Headers& headers, std::string_view name);

// `*` matches any run of characters, `?` one character (the SDK's filter wildcards).
bool wildcard_match(std::string_view pattern, std::string_view text);

struct SchemeRegistration {
    std::string name;
    bool secure = false;
    bool authority = false;
    std::vector<std::string> allowed_origins;
};

struct WebView;

struct Environment {
    static constexpr char kName[] = "ICoreWebView2Environment14";
    const ICoreWebView2Environment14Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::string user_data_folder;
    std::vector<SchemeRegistration> schemes;

    Environment();
    static bool answers(REFIID iid);
    ICoreWebView2Environment* as_interface() { return reinterpret_cast<ICoreWebView2Environment*>(this); }
};
Environment* current_environment();

struct Settings {
    static constexpr char kName[] = "ICoreWebView2Settings9";
    const ICoreWebView2Settings9Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::map<std::string, BOOL> flags;
    std::wstring user_agent = L"WebviewStandin/140.0.3485.0";

    Settings();
    static bool answers(REFIID iid);
};

struct Filter {
    std::string uri;
    int context = 0;
    unsigned source_kinds = 0;
};

enum class Event { NavigationStarting, FrameNavigationStarting, NavigationCompleted, NewWindowRequested,
                   WebResourceRequested, ProcessFailed, Count };

struct WebView {
    static constexpr char kName[] = "ICoreWebView2_27";
    const ICoreWebView2_27Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    Settings* settings;
    std::wstring source;
    std::vector<Filter> filters;
    std::map<INT64, IUnknown*> handlers[static_cast<int>(Event::Count)];
    INT64 next_token = 1;
    bool navigated = false;
    bool closed = false;  // its browser process ended: it takes no more navigations
    UINT64 next_navigation = 1;

    WebView();
    ~WebView();
    static bool answers(REFIID iid);
    ICoreWebView2* as_interface() { return reinterpret_cast<ICoreWebView2*>(this); }
    std::vector<Ref<IUnknown>> handlers_of(Event e) const;
    // Whether a registered filter takes a request for `uri` from a context and source kind.
    bool filtered(const std::string& uri, int context, unsigned source_kind) const;
};

struct Controller {
    static constexpr char kName[] = "ICoreWebView2Controller4";
    const ICoreWebView2Controller4Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    WebView* view;
    HWND parent;
    BOOL visible = TRUE;
    RECT bounds{};
    double zoom = 1.0;
    bool closed = false;

    explicit Controller(HWND parent);
    ~Controller();
    static bool answers(REFIID iid);
};

struct Deferral {
    static constexpr char kName[] = "ICoreWebView2Deferral";
    const ICoreWebView2DeferralVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::string what;      // the event it belongs to, for the record
    int completions = 0;   // counted on the UI thread
    std::function<void()> on_complete;  // run at the first completion

    explicit Deferral(std::string what);
    static bool answers(REFIID iid);
};

struct RequestHeaders {
    static constexpr char kName[] = "ICoreWebView2HttpRequestHeaders";
    const ICoreWebView2HttpRequestHeadersVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    Headers headers;

    explicit RequestHeaders(Headers h);
    static bool answers(REFIID iid);
};

struct Request {
    static constexpr char kName[] = "ICoreWebView2WebResourceRequest";
    const ICoreWebView2WebResourceRequestVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::wstring uri;
    std::wstring method;
    std::string body;
    RequestHeaders* headers;
    IStream* content = nullptr;

    Request(std::string uri, std::string method, Headers headers, std::string body);
    ~Request();
    static bool answers(REFIID iid);
};

struct ResponseHeaders {
    static constexpr char kName[] = "ICoreWebView2HttpResponseHeaders";
    const ICoreWebView2HttpResponseHeadersVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    Headers headers;

    ResponseHeaders();
    static bool answers(REFIID iid);
};

struct Response {
    static constexpr char kName[] = "ICoreWebView2WebResourceResponse";
    const ICoreWebView2WebResourceResponseVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    IStream* content = nullptr;
    int status = 200;
    std::wstring reason;
    ResponseHeaders* headers;

    Response(IStream* content, int status, std::wstring reason, const std::wstring& headers);
    ~Response();
    static bool answers(REFIID iid);
    // The response as the record shows it: status, reason, headers, body (base64).
    json describe() const;
};
// The stand-in's own response behind an interface pointer; nullptr for a foreign one.
Response* as_response(ICoreWebView2WebResourceResponse* r);

struct ResourceArgs {
    static constexpr char kName[] = "ICoreWebView2WebResourceRequestedEventArgs2";
    const ICoreWebView2WebResourceRequestedEventArgs2Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    Request* request;
    ICoreWebView2WebResourceResponse* response = nullptr;
    Deferral* deferral = nullptr;
    int context;
    unsigned source_kind;

    ResourceArgs(Request* request, int context, unsigned source_kind);
    ~ResourceArgs();
    static bool answers(REFIID iid);
};

struct NavigationArgs {
    static constexpr char kName[] = "ICoreWebView2NavigationStartingEventArgs3";
    const ICoreWebView2NavigationStartingEventArgs3Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::wstring uri;
    BOOL user_initiated;
    BOOL cancel = FALSE;
    UINT64 id;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;

    NavigationArgs(std::wstring uri, bool user_initiated, UINT64 id);
    static bool answers(REFIID iid);
};

struct CompletedArgs {
    static constexpr char kName[] = "ICoreWebView2NavigationCompletedEventArgs2";
    const ICoreWebView2NavigationCompletedEventArgs2Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    BOOL success;
    UINT64 id;
    COREWEBVIEW2_WEB_ERROR_STATUS error;
    int http_status;

    CompletedArgs(bool success, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS error, int http_status);
    static bool answers(REFIID iid);
};

struct ProcessFailedArgs {
    static constexpr char kName[] = "ICoreWebView2ProcessFailedEventArgs";
    const ICoreWebView2ProcessFailedEventArgsVtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;

    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    static bool answers(REFIID iid);
};

struct NewWindowArgs {
    static constexpr char kName[] = "ICoreWebView2NewWindowRequestedEventArgs3";
    const ICoreWebView2NewWindowRequestedEventArgs3Vtbl* lpVtbl;
    std::atomic<ULONG> refs{1};
    std::wstring uri;
    BOOL user_initiated;
    BOOL handled = FALSE;
    ICoreWebView2* new_window = nullptr;
    Deferral* deferral = nullptr;

    NewWindowArgs(std::wstring uri, bool user_initiated);
    ~NewWindowArgs();
    static bool answers(REFIID iid);
};

// The scripted events (script.cpp), started by the first Navigate of the process; the
// first Navigate of a later web view (after its browser process ended) moves them there.
void start_script(WebView* view);
// How a navigation ends: success, the engine's error status, the document's HTTP status
// (0: no answer), and after how long.
struct Outcome {
    bool success = true;
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 200;
    unsigned delay_ms = 0;
};
// Reads an outcome from its JSON form ({"success", "web_error_status" (a name like
// "cannot_connect" or a number), "http_status", "delay_ms"}).
Outcome outcome_from(const json& given);
// The engine's own navigation for Navigate(uri): NavigationStarting, then (unless
// cancelled) the new source and NavigationCompleted with the next scripted outcome
// for Navigate (WEBVIEW_STANDIN_NAVIGATE), after its delay; `done` runs after.
void navigate(WebView* view, const std::wstring& uri, bool user_initiated, std::function<void()> done);
// NavigateToString: a document from a string, at about:blank, raised as a navigation to
// its data: address (or to about:blank, with WEBVIEW_STANDIN_STRING_URI=about:blank).
void navigate_to_string(WebView* view, const std::wstring& html, std::function<void()> done);
// Reload: the source loaded again, as Navigate(source) with the next scripted outcome.
void reload(WebView* view, std::function<void()> done);

}  // namespace standin
