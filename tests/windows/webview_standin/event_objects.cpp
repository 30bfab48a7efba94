// Requests, responses, headers, deferrals and event arguments of the scripted events.
#include "objects.hpp"

namespace standin {

// Scans in insertion order and lowers both names for each comparison, so with repeated names the
// first entry wins. The returned pointer leads into the vector: it holds only until the list
// changes, for instance through AppendHeader, so callers here copy the value at once.
const std::string* find_header(const Headers& headers, std::string_view name) {
    std::string key = lower(std::string(name));
    for (const auto& [n, v] : headers)
        if (lower(n) == key) return &v;
    return nullptr;
}

// The whole text must match, with case kept. The scan is iterative and falls back to the last star
// on a mismatch. For "a*bc" against "abxbc": 'a' matches, the star first takes nothing, "b"
// matches but 'x' is not 'c', so the star grows over "b" and then "bx", after which "bc" matches
// to the end.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star starts by matching nothing: `star` keeps its place in the pattern and
            // `mark` the place in the text from which it can grow.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the pattern after it starts
            // afresh. Earlier stars need no second look, since the last one can absorb whatever
            // they would have taken.
            p = star + 1;
            t = ++mark;
        } else {
            // With no star seen so far there is nothing to stretch, so the first mismatch is
            // final.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left at the end match nothing and were skipped above; anything else left over fails,
    // so "ab?" does not match "ab".
    return p == pattern.size();
}

namespace {

// These names label the calls in the record and are also template arguments of `unimplemented`.
// They have to be arrays with static storage, because a string literal cannot be a template
// argument.
constexpr char kDeferral[] = "ICoreWebView2Deferral";
constexpr char kRequestHeaders[] = "ICoreWebView2HttpRequestHeaders";
constexpr char kRequest[] = "ICoreWebView2WebResourceRequest";
constexpr char kResponseHeaders[] = "ICoreWebView2HttpResponseHeaders";
constexpr char kResponse[] = "ICoreWebView2WebResourceResponse";
constexpr char kResourceArgs[] = "ICoreWebView2WebResourceRequestedEventArgs2";
constexpr char kNavigationArgs[] = "ICoreWebView2NavigationStartingEventArgs3";
constexpr char kCompletedArgs[] = "ICoreWebView2NavigationCompletedEventArgs2";
constexpr char kNewWindowArgs[] = "ICoreWebView2NewWindowRequestedEventArgs3";

// Adds a reference from the concrete object instead of its interface pointer. The cast works
// because `lpVtbl` is the first member of these structs, so the object's address is also its
// interface address; keep that member first.
template <class T, class I>
void add(T* t) {
    add_ref<T>(reinterpret_cast<I*>(t));
}

// -- deferral ----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE complete(ICoreWebView2Deferral* s) {
    auto* d = self<Deferral>(s);
    // The call is recorded at once, while its effect waits for the posted task below, so the
    // caller gets S_OK before `on_complete` has run.
    record_call(kDeferral, "Complete", {{"of", d->what}});
    // Counted on the UI thread, where the engine would take it up.
    add_ref<Deferral>(s);
    // The reference taken just above keeps the deferral alive until this task runs, even if the
    // caller releases its own right after Complete.
    post([d] {
        // Only the first completion runs the callback. A second one raises the count to 2 and is
        // merely recorded, so a host that completes twice shows up in the record and does not
        // resume the event twice.
        if (++d->completions == 1) {
            if (d->on_complete) d->on_complete();
        } else {
            record({{"event", "deferral_completed_again"}, {"of", d->what}, {"completions", d->completions}});
        }
        // Gives back the reference taken before posting. It may be the last one, so `d` must not
        // be touched after this.
        release<Deferral>(reinterpret_cast<ICoreWebView2Deferral*>(d));
    });
    return S_OK;
}

// One table serves all deferrals and is built at first use, which C++ makes thread-safe for a
// local static. The order matters: `unimplemented` fills the whole table, then `set_unknown` and
// the assignments replace single slots. A slot not assigned keeps its `unimplemented` entry. The
// other tables here are built the same way.
const ICoreWebView2DeferralVtbl* deferral_vtable() {
    static const ICoreWebView2DeferralVtbl v = [] {
        auto v = unimplemented<ICoreWebView2DeferralVtbl, kDeferral>();
        set_unknown<Deferral, ICoreWebView2Deferral>(v);
        v.Complete = &complete;
        return v;
    }();
    return &v;
}

// -- request -----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE request_header(ICoreWebView2HttpRequestHeaders* s, LPCWSTR name, LPWSTR* out) {
    // The lookup comes before the check of `out` so that the record can tell whether the header
    // was found, even for a call that then fails with E_POINTER.
    auto* value = find_header(self<RequestHeaders>(s)->headers, utf8(name));
    record_call(kRequestHeaders, "GetHeader", {{"name", utf8(name)}, {"found", value != nullptr}});
    if (!out) return E_POINTER;
    *out = value ? co_string(wide(*value)) : nullptr;
    // A missing header is an error here, with `*out` set to null, whereas Contains answers the
    // same question with S_OK and FALSE.
    return value ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT STDMETHODCALLTYPE request_contains(ICoreWebView2HttpRequestHeaders* s, LPCWSTR name, BOOL* out) {
    // Shares the lookup with GetHeader, so both ignore the case of the name in the same way.
    bool found = find_header(self<RequestHeaders>(s)->headers, utf8(name)) != nullptr;
    record_call(kRequestHeaders, "Contains", {{"name", utf8(name)}, {"found", found}});
    if (!out) return E_POINTER;
    *out = found;
    return S_OK;
}

const ICoreWebView2HttpRequestHeadersVtbl* request_headers_vtable() {
    static const ICoreWebView2HttpRequestHeadersVtbl v = [] {
        auto v = unimplemented<ICoreWebView2HttpRequestHeadersVtbl, kRequestHeaders>();
        set_unknown<RequestHeaders, ICoreWebView2HttpRequestHeaders>(v);
        v.GetHeader = &request_header;
        v.Contains = &request_contains;
        return v;
    }();
    return &v;
}

HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* s, LPWSTR* out) {
    record_call(kRequest, "get_Uri");
    if (!out) return E_POINTER;
    *out = co_string(self<Request>(s)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_method(ICoreWebView2WebResourceRequest* s, LPWSTR* out) {
    record_call(kRequest, "get_Method");
    if (!out) return E_POINTER;
    *out = co_string(self<Request>(s)->method);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_content(ICoreWebView2WebResourceRequest* s, IStream** out) {
    record_call(kRequest, "get_Content");
    if (!out) return E_POINTER;
    // The caller gets the request's own stream, not a copy. Its read position is therefore shared:
    // what one reader consumes, the next one no longer sees unless it seeks back.
    auto* r = self<Request>(s);
    *out = r->content;  // no body: no stream, as the engine gives
    // COM gives the caller a reference of its own for each returned interface; without this, the
    // caller's Release would take the one that the request drops in its destructor.
    if (r->content) r->content->lpVtbl->AddRef(r->content);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_headers(ICoreWebView2WebResourceRequest* s, ICoreWebView2HttpRequestHeaders** out) {
    record_call(kRequest, "get_Headers");
    if (!out) return E_POINTER;
    // The headers belong to the request, but the added reference lets the caller keep them after
    // the request is gone.
    auto* h = self<Request>(s)->headers;
    add<RequestHeaders, ICoreWebView2HttpRequestHeaders>(h);
    *out = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(h);
    return S_OK;
}

const ICoreWebView2WebResourceRequestVtbl* request_vtable() {
    static const ICoreWebView2WebResourceRequestVtbl v = [] {
        auto v = unimplemented<ICoreWebView2WebResourceRequestVtbl, kRequest>();
        set_unknown<Request, ICoreWebView2WebResourceRequest>(v);
        v.get_Uri = &request_uri;
        v.get_Method = &request_method;
        v.get_Content = &request_content;
        v.get_Headers = &request_headers;
        return v;
    }();
    return &v;
}

// -- response ----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE response_append(ICoreWebView2HttpResponseHeaders* s, LPCWSTR name, LPCWSTR value) {
    record_call(kResponseHeaders, "AppendHeader", {{"name", utf8(name)}, {"value", utf8(value)}});
    // Both strings are required. The call has already been recorded, so a refused one shows up
    // too.
    if (!name || !value) return E_INVALIDARG;
    // Appends without looking for an existing entry: adding the same name twice keeps two entries,
    // of which GetHeader returns the first and `describe` lists both.
    self<ResponseHeaders>(s)->headers.emplace_back(utf8(name), utf8(value));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_contains(ICoreWebView2HttpResponseHeaders* s, LPCWSTR name, BOOL* out) {
    bool found = find_header(self<ResponseHeaders>(s)->headers, utf8(name)) != nullptr;
    record_call(kResponseHeaders, "Contains", {{"name", utf8(name)}, {"found", found}});
    if (!out) return E_POINTER;
    *out = found;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_header(ICoreWebView2HttpResponseHeaders* s, LPCWSTR name, LPWSTR* out) {
    // Works as the request's GetHeader does: the first match in insertion order, or a null string
    // with ERROR_NOT_FOUND.
    auto* value = find_header(self<ResponseHeaders>(s)->headers, utf8(name));
    record_call(kResponseHeaders, "GetHeader", {{"name", utf8(name)}, {"found", value != nullptr}});
    if (!out) return E_POINTER;
    *out = value ? co_string(wide(*value)) : nullptr;
    return value ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

const ICoreWebView2HttpResponseHeadersVtbl* response_headers_vtable() {
    static const ICoreWebView2HttpResponseHeadersVtbl v = [] {
        auto v = unimplemented<ICoreWebView2HttpResponseHeadersVtbl, kResponseHeaders>();
        set_unknown<ResponseHeaders, ICoreWebView2HttpResponseHeaders>(v);
        v.AppendHeader = &response_append;
        v.Contains = &response_contains;
        v.GetHeader = &response_header;
        return v;
    }();
    return &v;
}

Response* resp(ICoreWebView2WebResourceResponse* p) { return self<Response>(p); }

HRESULT STDMETHODCALLTYPE response_content(ICoreWebView2WebResourceResponse* s, IStream** out) {
    record_call(kResponse, "get_Content");
    if (!out) return E_POINTER;
    *out = resp(s)->content;
    // A response without a body gives a null stream and still S_OK, so there is a reference to add
    // only when a stream exists.
    if (*out) (*out)->lpVtbl->AddRef(*out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_put_content(ICoreWebView2WebResourceResponse* s, IStream* content) {
    record_call(kResponse, "put_Content", {{"has_content", content != nullptr}});
    auto* r = resp(s);
    // The new stream gains its reference before the old one loses its own. If the same stream is
    // set again and the response holds the only reference, the count goes 1, 2, 1; the other order
    // would destroy it in between. Null removes the body.
    if (content) content->lpVtbl->AddRef(content);
    if (r->content) r->content->lpVtbl->Release(r->content);
    r->content = content;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_headers(ICoreWebView2WebResourceResponse* s, ICoreWebView2HttpResponseHeaders** out) {
    record_call(kResponse, "get_Headers");
    if (!out) return E_POINTER;
    // Hands out the live header list, so AppendHeader on it changes this response, even after the
    // response has been passed to put_Response.
    auto* h = resp(s)->headers;
    add<ResponseHeaders, ICoreWebView2HttpResponseHeaders>(h);
    *out = reinterpret_cast<ICoreWebView2HttpResponseHeaders*>(h);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_status(ICoreWebView2WebResourceResponse* s, int* out) {
    record_call(kResponse, "get_StatusCode");
    if (!out) return E_POINTER;
    *out = resp(s)->status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_put_status(ICoreWebView2WebResourceResponse* s, int status) {
    record_call(kResponse, "put_StatusCode", {{"value", status}});
    // Stored as given, with no range check; get_StatusCode and `describe` report the same number.
    resp(s)->status = status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_reason(ICoreWebView2WebResourceResponse* s, LPWSTR* out) {
    record_call(kResponse, "get_ReasonPhrase");
    if (!out) return E_POINTER;
    *out = co_string(resp(s)->reason);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_put_reason(ICoreWebView2WebResourceResponse* s, LPCWSTR reason) {
    record_call(kResponse, "put_ReasonPhrase", {{"value", utf8(reason)}});
    // A null reason is stored as an empty one, since a wstring cannot be assigned from a null
    // pointer.
    resp(s)->reason = reason ? reason : L"";
    return S_OK;
}

// The address of this table also serves as the mark of our own responses: `as_response` compares
// against it. It must stay a single static object and must not be given to another type.
const ICoreWebView2WebResourceResponseVtbl* response_vtable() {
    static const ICoreWebView2WebResourceResponseVtbl v = [] {
        auto v = unimplemented<ICoreWebView2WebResourceResponseVtbl, kResponse>();
        set_unknown<Response, ICoreWebView2WebResourceResponse>(v);
        v.get_Content = &response_content;
        v.put_Content = &response_put_content;
        v.get_Headers = &response_headers;
        v.get_StatusCode = &response_status;
        v.put_StatusCode = &response_put_status;
        v.get_ReasonPhrase = &response_reason;
        v.put_ReasonPhrase = &response_put_reason;
        return v;
    }();
    return &v;
}

// Turns each three bytes into four characters of six bits and pads the rest with '='. For "Hi"
// (72, 105) the bits split into 18, 6 and 36, which gives "SGk=". Empty input gives an empty
// string.
std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as `i + 2 < size` because the size is unsigned: `size - 2` would wrap to a huge
    // number for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts to unsigned char, a byte from 0x80 up could be sign-extended where
        // char is signed and would overwrite the bits of its neighbours.
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += table[(n >> k) & 63];
    }
    // One or two bytes are left here; when the length is a multiple of three the block is skipped
    // and no padding is added.
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        // Two leftover bytes fill three characters, one fills only two: "H" gives "SA==".
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// -- event arguments -----------------------------------------------------------------------

ResourceArgs* ra(ICoreWebView2WebResourceRequestedEventArgs2* p) { return self<ResourceArgs>(p); }

HRESULT STDMETHODCALLTYPE args_request(ICoreWebView2WebResourceRequestedEventArgs2* s,
                                       ICoreWebView2WebResourceRequest** out) {
    record_call(kResourceArgs, "get_Request");
    if (!out) return E_POINTER;
    // The event arguments keep their own reference, so the caller may hold the request beyond the
    // event.
    add<Request, ICoreWebView2WebResourceRequest>(ra(s)->request);
    *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(ra(s)->request);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_response(ICoreWebView2WebResourceRequestedEventArgs2* s,
                                        ICoreWebView2WebResourceResponse** out) {
    record_call(kResourceArgs, "get_Response");
    if (!out) return E_POINTER;
    *out = ra(s)->response;
    // The response is null until put_Response has set one, and that is reported with S_OK.
    if (*out) (*out)->lpVtbl->AddRef(*out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_put_response(ICoreWebView2WebResourceRequestedEventArgs2* s,
                                            ICoreWebView2WebResourceResponse* response) {
    auto* a = ra(s);
    record_call(kResourceArgs, "put_Response",
                {{"uri", utf8(a->request->uri.c_str())}, {"replaces", a->response != nullptr},
                 {"own", as_response(response) != nullptr}});
    // Adds before releasing, as put_Content does, so that setting the same response again cannot
    // destroy it. Null takes the response back.
    if (response) response->lpVtbl->AddRef(response);
    if (a->response) a->response->lpVtbl->Release(a->response);
    a->response = response;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_deferral(ICoreWebView2WebResourceRequestedEventArgs2* s, ICoreWebView2Deferral** out) {
    auto* a = ra(s);
    // "again" must be read before the deferral is created below, otherwise the first call would
    // count as a repeat.
    record_call(kResourceArgs, "GetDeferral", {{"uri", utf8(a->request->uri.c_str())}, {"again", a->deferral != nullptr}});
    if (!out) return E_POINTER;
    // The deferral is made on first demand and starts with one reference, which these arguments
    // own until their destructor. The next line adds the caller's, so the count is 2 after the
    // first call and 3 after a second. Repeated calls return the same object, so completing each
    // of them counts as completing it twice.
    if (!a->deferral) a->deferral = new Deferral("resource " + utf8(a->request->uri.c_str()));
    add<Deferral, ICoreWebView2Deferral>(a->deferral);
    *out = reinterpret_cast<ICoreWebView2Deferral*>(a->deferral);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_context(ICoreWebView2WebResourceRequestedEventArgs2* s,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
    record_call(kResourceArgs, "get_ResourceContext");
    // The context is kept as a plain int, the type `Filter` uses as well, and becomes the SDK's
    // enum only at this boundary.
    if (!out) return E_POINTER;
    *out = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(ra(s)->context);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_source_kind(ICoreWebView2WebResourceRequestedEventArgs2* s,
                                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) {
    record_call(kResourceArgs, "get_RequestedSourceKind");
    if (!out) return E_POINTER;
    *out = static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(ra(s)->source_kind);
    return S_OK;
}

const ICoreWebView2WebResourceRequestedEventArgs2Vtbl* resource_args_vtable() {
    static const ICoreWebView2WebResourceRequestedEventArgs2Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2WebResourceRequestedEventArgs2Vtbl, kResourceArgs>();
        set_unknown<ResourceArgs, ICoreWebView2WebResourceRequestedEventArgs2>(v);
        v.get_Request = &args_request;
        v.get_Response = &args_response;
        v.put_Response = &args_put_response;
        v.GetDeferral = &args_deferral;
        v.get_ResourceContext = &args_context;
        v.get_RequestedSourceKind = &args_source_kind;
        return v;
    }();
    return &v;
}

NavigationArgs* na(ICoreWebView2NavigationStartingEventArgs3* p) { return self<NavigationArgs>(p); }

HRESULT STDMETHODCALLTYPE nav_uri(ICoreWebView2NavigationStartingEventArgs3* s, LPWSTR* out) {
    record_call(kNavigationArgs, "get_Uri");
    if (!out) return E_POINTER;
    *out = co_string(na(s)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_user(ICoreWebView2NavigationStartingEventArgs3* s, BOOL* out) {
    record_call(kNavigationArgs, "get_IsUserInitiated");
    if (!out) return E_POINTER;
    *out = na(s)->user_initiated;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_redirected(ICoreWebView2NavigationStartingEventArgs3*, BOOL* out) {
    // The answer is a constant FALSE: navigations raised with these arguments are never reported
    // as redirects, and the object is not consulted.
    record_call(kNavigationArgs, "get_IsRedirected");
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_cancel(ICoreWebView2NavigationStartingEventArgs3* s, BOOL* out) {
    record_call(kNavigationArgs, "get_Cancel");
    if (!out) return E_POINTER;
    *out = na(s)->cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_put_cancel(ICoreWebView2NavigationStartingEventArgs3* s, BOOL cancel) {
    // The address is recorded with the value so that the record shows which navigation the host
    // let through or stopped.
    record_call(kNavigationArgs, "put_Cancel", {{"uri", utf8(na(s)->uri.c_str())}, {"value", cancel != FALSE}});
    // Only stores the flag, and the last call wins; a host may set TRUE and then take it back with
    // FALSE. Nothing is stopped at this point.
    na(s)->cancel = cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_id(ICoreWebView2NavigationStartingEventArgs3* s, UINT64* out) {
    record_call(kNavigationArgs, "get_NavigationId");
    if (!out) return E_POINTER;
    *out = na(s)->id;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE nav_kind(ICoreWebView2NavigationStartingEventArgs3* s, COREWEBVIEW2_NAVIGATION_KIND* out) {
    record_call(kNavigationArgs, "get_NavigationKind");
    if (!out) return E_POINTER;
    *out = na(s)->kind;
    return S_OK;
}

const ICoreWebView2NavigationStartingEventArgs3Vtbl* navigation_args_vtable() {
    static const ICoreWebView2NavigationStartingEventArgs3Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2NavigationStartingEventArgs3Vtbl, kNavigationArgs>();
        set_unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgs3>(v);
        v.get_Uri = &nav_uri;
        v.get_IsUserInitiated = &nav_user;
        v.get_IsRedirected = &nav_redirected;
        v.get_Cancel = &nav_cancel;
        v.put_Cancel = &nav_put_cancel;
        v.get_NavigationId = &nav_id;
        v.get_NavigationKind = &nav_kind;
        return v;
    }();
    return &v;
}

CompletedArgs* ca(ICoreWebView2NavigationCompletedEventArgs2* p) { return self<CompletedArgs>(p); }

HRESULT STDMETHODCALLTYPE done_success(ICoreWebView2NavigationCompletedEventArgs2* s, BOOL* out) {
    record_call(kCompletedArgs, "get_IsSuccess");
    if (!out) return E_POINTER;
    *out = ca(s)->success;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE done_error(ICoreWebView2NavigationCompletedEventArgs2* s, COREWEBVIEW2_WEB_ERROR_STATUS* out) {
    record_call(kCompletedArgs, "get_WebErrorStatus");
    // A successful navigation reports UNKNOWN whatever error it was built with, so `error` counts
    // only when `success` is false.
    if (!out) return E_POINTER;
    *out = ca(s)->success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : ca(s)->error;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE done_id(ICoreWebView2NavigationCompletedEventArgs2* s, UINT64* out) {
    record_call(kCompletedArgs, "get_NavigationId");
    if (!out) return E_POINTER;
    *out = ca(s)->id;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE done_status(ICoreWebView2NavigationCompletedEventArgs2* s, int* out) {
    record_call(kCompletedArgs, "get_HttpStatusCode");
    if (!out) return E_POINTER;
    *out = ca(s)->http_status;
    return S_OK;
}

const ICoreWebView2NavigationCompletedEventArgs2Vtbl* completed_args_vtable() {
    static const ICoreWebView2NavigationCompletedEventArgs2Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2NavigationCompletedEventArgs2Vtbl, kCompletedArgs>();
        set_unknown<CompletedArgs, ICoreWebView2NavigationCompletedEventArgs2>(v);
        v.get_IsSuccess = &done_success;
        v.get_WebErrorStatus = &done_error;
        v.get_NavigationId = &done_id;
        v.get_HttpStatusCode = &done_status;
        return v;
    }();
    return &v;
}

HRESULT STDMETHODCALLTYPE failed_kind(ICoreWebView2ProcessFailedEventArgs* s, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    // Uses the struct's own `kName` where the other tables use a constant from the top; a static
    // constexpr array member serves equally well as a template argument.
    record_call(ProcessFailedArgs::kName, "get_ProcessFailedKind");
    if (!out) return E_POINTER;
    *out = self<ProcessFailedArgs>(s)->kind;
    return S_OK;
}

const ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_args_vtable() {
    static const ICoreWebView2ProcessFailedEventArgsVtbl v = [] {
        auto v = unimplemented<ICoreWebView2ProcessFailedEventArgsVtbl, ProcessFailedArgs::kName>();
        set_unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs>(v);
        v.get_ProcessFailedKind = &failed_kind;
        return v;
    }();
    return &v;
}

NewWindowArgs* nw(ICoreWebView2NewWindowRequestedEventArgs3* p) { return self<NewWindowArgs>(p); }

HRESULT STDMETHODCALLTYPE window_uri(ICoreWebView2NewWindowRequestedEventArgs3* s, LPWSTR* out) {
    record_call(kNewWindowArgs, "get_Uri");
    if (!out) return E_POINTER;
    *out = co_string(nw(s)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_put_new(ICoreWebView2NewWindowRequestedEventArgs3* s, ICoreWebView2* view) {
    record_call(kNewWindowArgs, "put_NewWindow", {{"has_window", view != nullptr}});
    auto* a = nw(s);
    // Takes the new view's reference before dropping the old one, so passing the same view twice
    // keeps it alive. Null clears an earlier choice.
    if (view) view->lpVtbl->AddRef(view);
    if (a->new_window) a->new_window->lpVtbl->Release(a->new_window);
    a->new_window = view;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_get_new(ICoreWebView2NewWindowRequestedEventArgs3* s, ICoreWebView2** out) {
    record_call(kNewWindowArgs, "get_NewWindow");
    if (!out) return E_POINTER;
    *out = nw(s)->new_window;
    // Null with S_OK means that no window has been supplied yet.
    if (*out) (*out)->lpVtbl->AddRef(*out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_put_handled(ICoreWebView2NewWindowRequestedEventArgs3* s, BOOL handled) {
    record_call(kNewWindowArgs, "put_Handled", {{"value", handled != FALSE}});
    // Kept apart from `new_window`: setting a window does not mark the event handled, nor the
    // reverse.
    nw(s)->handled = handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_handled(ICoreWebView2NewWindowRequestedEventArgs3* s, BOOL* out) {
    record_call(kNewWindowArgs, "get_Handled");
    if (!out) return E_POINTER;
    *out = nw(s)->handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_user(ICoreWebView2NewWindowRequestedEventArgs3* s, BOOL* out) {
    record_call(kNewWindowArgs, "get_IsUserInitiated");
    if (!out) return E_POINTER;
    *out = nw(s)->user_initiated;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE window_deferral(ICoreWebView2NewWindowRequestedEventArgs3* s, ICoreWebView2Deferral** out) {
    auto* a = nw(s);
    // Read before the deferral is created, so that "again" is false on the first call.
    record_call(kNewWindowArgs, "GetDeferral", {{"again", a->deferral != nullptr}});
    if (!out) return E_POINTER;
    // Same ownership as for resource requests: the arguments hold the first reference, each call
    // adds one for the caller, and all calls share one object. A call with a null `out` has
    // returned by now and creates nothing.
    if (!a->deferral) a->deferral = new Deferral("new_window " + utf8(a->uri.c_str()));
    add<Deferral, ICoreWebView2Deferral>(a->deferral);
    *out = reinterpret_cast<ICoreWebView2Deferral*>(a->deferral);
    return S_OK;
}

const ICoreWebView2NewWindowRequestedEventArgs3Vtbl* new_window_args_vtable() {
    static const ICoreWebView2NewWindowRequestedEventArgs3Vtbl v = [] {
        auto v = unimplemented<ICoreWebView2NewWindowRequestedEventArgs3Vtbl, kNewWindowArgs>();
        set_unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs3>(v);
        v.get_Uri = &window_uri;
        v.put_NewWindow = &window_put_new;
        v.get_NewWindow = &window_get_new;
        v.put_Handled = &window_put_handled;
        v.get_Handled = &window_handled;
        v.get_IsUserInitiated = &window_user;
        v.GetDeferral = &window_deferral;
        return v;
    }();
    return &v;
}

// Copies the bytes into a new stream and returns it with one reference, which the caller must
// release. TRUE makes the stream free its memory block when it is destroyed.
IStream* memory_stream(const std::string& bytes) {
    IStream* s = nullptr;
    // On failure the result is null, which a request then shows as having no body.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
    ULONG written = 0;
    s->lpVtbl->Write(s, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end. Without going back to the start, the first Read
    // would return nothing.
    s->lpVtbl->Seek(s, zero, STREAM_SEEK_SET, nullptr);
    return s;
}

}  // namespace

Deferral::Deferral(std::string w) : lpVtbl(deferral_vtable()), what(std::move(w)) {}
// Lists the interface ids this object accepts; an id belongs here only if the table built above
// has that interface's layout.
bool Deferral::answers(REFIID iid) { return iid == IID_ICoreWebView2Deferral; }

RequestHeaders::RequestHeaders(Headers h) : lpVtbl(request_headers_vtable()), headers(std::move(h)) {}
bool RequestHeaders::answers(REFIID iid) { return iid == IID_ICoreWebView2HttpRequestHeaders; }

// Members are initialised in the order they are declared in the struct, not as listed here. The
// new headers object starts with one reference, which the request owns.
Request::Request(std::string u, std::string m, Headers h, std::string b)
    : lpVtbl(request_vtable()), uri(wide(u)), method(wide(m)), body(std::move(b)),
      headers(new RequestHeaders(std::move(h))) {
    // Tests the member, since the parameter `b` has been moved from. An empty body leaves
    // `content` null, so no stream is created for it.
    if (!body.empty()) content = memory_stream(body);
}

Request::~Request() {
    // Drops only the request's own references; headers or a stream that a host still holds live on
    // until it releases them.
    release<RequestHeaders>(reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(headers));
    if (content) content->lpVtbl->Release(content);
}

bool Request::answers(REFIID iid) { return iid == IID_ICoreWebView2WebResourceRequest; }

ResponseHeaders::ResponseHeaders() : lpVtbl(response_headers_vtable()) {}
bool ResponseHeaders::answers(REFIID iid) { return iid == IID_ICoreWebView2HttpResponseHeaders; }

Response::Response(IStream* c, int s, std::wstring r, const std::wstring& h)
    : lpVtbl(response_vtable()), content(c), status(s), reason(std::move(r)), headers(new ResponseHeaders()) {
    // The caller keeps its reference and the response takes its own, which the destructor or
    // put_Content gives back.
    if (content) content->lpVtbl->AddRef(content);
    // "Name: value" lines separated by CR LF, as the SDK documents the headers string.
    std::string text = utf8(h.c_str());
    // Cuts the text line by line. For "A: 1\r\nB:2" the first line ends at 4 and the next starts
    // at 6; the second finds no CR LF, ends at the size, 9, and moves `start` to 11, which ends
    // the loop.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        // The last line needs no CR LF after it.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // This may step past the end of the text; the loop condition catches it before `substr`
        // could throw.
        start = end + 2;
        // Doubled CR LF would otherwise add a header with an empty name.
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        // Splits at the first colon, so "X: a:b" gives the value "a:b". A line without a colon
        // becomes a name with an empty value, because `substr` with npos takes the whole line.
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Goes straight into the list and not through AppendHeader, so headers given at
        // construction do not appear as host calls in the record.
        headers->headers.emplace_back(name, value);
    }
}

Response::~Response() {
    release<ResponseHeaders>(reinterpret_cast<ICoreWebView2HttpResponseHeaders*>(headers));
    if (content) content->lpVtbl->Release(content);
}

bool Response::answers(REFIID iid) { return iid == IID_ICoreWebView2WebResourceResponse; }

// Reading the body moves the stream on, although the method is const: a second call starts where
// the first one ended and reports another position and body. Call it once per response, or seek
// back first.
json Response::describe() const {
    json h = json::array();
    // Headers are written as an array of pairs, which keeps their order and repeated names; an
    // object would keep only one entry per name.
    for (const auto& [n, v] : headers->headers) h.push_back({n, v});
    json out = {{"status", status}, {"reason", utf8(reason.c_str())}, {"headers", h}};
    std::string body;
    if (content) {
        // Read from where the stream stands, as the engine does.
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        // A seek of zero from the current position moves nothing and only reports where the stream
        // stands. The body below starts there, so a host that did not rewind its stream is visible
        // in the record.
        content->lpVtbl->Seek(content, zero, STREAM_SEEK_CUR, &position);
        out["stream_position"] = position.QuadPart;
        char buf[65536];
        ULONG got = 0;
        while (SUCCEEDED(content->lpVtbl->Read(content, buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    }
    // Tells a missing stream from an empty one, as both give an empty "body_base64".
    out["has_content"] = content != nullptr;
    out["body_base64"] = base64(body);
    return out;
}

Response* as_response(ICoreWebView2WebResourceResponse* r) {
    // Each of our responses carries the same table address and a foreign implementation has its
    // own, so comparing the first pointer is enough. The null check has to come first, and no
    // reference is added to the result.
    return r && reinterpret_cast<Response*>(r)->lpVtbl == response_vtable() ? reinterpret_cast<Response*>(r) : nullptr;
}

// Takes over the caller's reference to the request: none is added here, yet the destructor
// releases one. A caller that wants to go on using the request must add its own first.
ResourceArgs::ResourceArgs(Request* r, int c, unsigned k)
    : lpVtbl(resource_args_vtable()), request(r), context(c), source_kind(k) {}

ResourceArgs::~ResourceArgs() {
    release<Request>(reinterpret_cast<ICoreWebView2WebResourceRequest*>(request));
    // Released through its table because a host may have supplied its own implementation; the
    // request and the deferral are of our own types. The response and the deferral are null if the
    // host never asked for or set them.
    if (response) response->lpVtbl->Release(response);
    if (deferral) release<Deferral>(reinterpret_cast<ICoreWebView2Deferral*>(deferral));
}

bool ResourceArgs::answers(REFIID iid) {
    // A later version of a COM interface begins with the slots of the earlier one, so one table
    // can answer for both ids.
    return iid == IID_ICoreWebView2WebResourceRequestedEventArgs || iid == IID_ICoreWebView2WebResourceRequestedEventArgs2;
}

NavigationArgs::NavigationArgs(std::wstring u, bool user, UINT64 i)
    : lpVtbl(navigation_args_vtable()), uri(std::move(u)), user_initiated(user), id(i) {}

bool NavigationArgs::answers(REFIID iid) {
    // All three versions share the one table, as each extends the one before.
    return iid == IID_ICoreWebView2NavigationStartingEventArgs || iid == IID_ICoreWebView2NavigationStartingEventArgs2 ||
           iid == IID_ICoreWebView2NavigationStartingEventArgs3;
}

CompletedArgs::CompletedArgs(bool s, UINT64 i, COREWEBVIEW2_WEB_ERROR_STATUS e, int status)
    : lpVtbl(completed_args_vtable()), success(s), id(i), error(e), http_status(status) {}

bool CompletedArgs::answers(REFIID iid) {
    return iid == IID_ICoreWebView2NavigationCompletedEventArgs || iid == IID_ICoreWebView2NavigationCompletedEventArgs2;
}

ProcessFailedArgs::ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND k)
    : lpVtbl(process_failed_args_vtable()), kind(k) {}

bool ProcessFailedArgs::answers(REFIID iid) { return iid == IID_ICoreWebView2ProcessFailedEventArgs; }

// Starts unhandled, with no window and no deferral; the host's calls fill these in.
NewWindowArgs::NewWindowArgs(std::wstring u, bool user)
    : lpVtbl(new_window_args_vtable()), uri(std::move(u)), user_initiated(user) {}

NewWindowArgs::~NewWindowArgs() {
    // Gives back the view that put_NewWindow stored and the arguments' own share of the deferral.
    // A deferral the host still holds survives this and can be completed later.
    if (new_window) new_window->lpVtbl->Release(new_window);
    if (deferral) release<Deferral>(reinterpret_cast<ICoreWebView2Deferral*>(deferral));
}

bool NewWindowArgs::answers(REFIID iid) {
    return iid == IID_ICoreWebView2NewWindowRequestedEventArgs || iid == IID_ICoreWebView2NewWindowRequestedEventArgs2 ||
           iid == IID_ICoreWebView2NewWindowRequestedEventArgs3;
}

}  // namespace standin
