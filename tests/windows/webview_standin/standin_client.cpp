// A small web view client that drives the stand-in through the real loader, so the
// stand-in's own behaviour is checked apart from the widget's. It loads
// WebView2Loader.dll from its folder, creates the environment (with the custom schemes
// `app` and `call`, the latter allowing https://allowed.test), the controller and the
// web view, and answers what the stand-in raises:
//   app://host/*  requests: 200 "hello <uri>" text/plain; ".../defer" answered through a
//                 deferral completed from the message loop, ".../twice" completed twice,
//                 ".../never" never completed, ".../none" left without a response
//   navigations (top-level and frames) to file: are cancelled; new windows are handled
// It prints the runtime version and ends once the log shows the script done.
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Adapts any callable to a single-method COM handler interface I, where A... must match the
// parameters of that interface's Invoke. The aliases further down name one instantiation per
// handler type in use. Objects live on the heap only, because the last Release deletes them.
template <class I, class... A>
struct Callback final : I {
    std::function<HRESULT(A...)> fn;
    // The count starts at 1 for the code that called new, so a fresh object stays alive before
    // anyone else has called AddRef.
    std::atomic<ULONG> refs{1};
    explicit Callback(std::function<HRESULT(A...)> f) : fn(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the members may no longer be read once delete
        // has run.
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn(a...); }
};

// A minimal options object: the custom scheme registrations only.
struct Scheme final : ICoreWebView2CustomSchemeRegistration {
    std::atomic<ULONG> refs{1};
    std::wstring name;
    std::vector<std::wstring> origins;
    Scheme(std::wstring n, std::vector<std::wstring> o) : name(std::move(n)), origins(std::move(o)) {}
    // Copies a string into memory from CoTaskMemAlloc, since a COM caller releases returned
    // strings with CoTaskMemFree. The extra element holds the terminator: "app" takes 4 wide
    // characters, 8 bytes on Windows.
    static LPWSTR copy(const std::wstring& s) {
        auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
        wcscpy(p, s.c_str());
        return p;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2CustomSchemeRegistration) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override { return *out = copy(name), S_OK; }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override { return *out = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
    // Returns an array whose strings are separate allocations, so the caller frees each string and
    // then the array. One slot more than needed is allocated, which keeps the size above zero for
    // an empty list: "app" reports count 0 with room for one pointer, "call" reports count 1 with
    // room for two.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** out) override {
        *count = static_cast<UINT32>(origins.size());
        *out = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * (origins.size() + 1)));
        for (std::size_t i = 0; i < origins.size(); ++i) (*out)[i] = copy(origins[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override { return *out = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

// Environment options that offer the two schemes through the version 4 interface. Both bases
// derive from IUnknown separately, so the object has two interface pointers with different
// addresses.
struct Options : ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4 {
    std::atomic<ULONG> refs{1};
    // Each Scheme is created with a count of 1, and that reference belongs to this vector for the
    // whole run.
    std::vector<Scheme*> schemes{new Scheme(L"app", {}), new Scheme(L"call", {L"https://allowed.test"})};
    // The casts choose the right base address for the requested interface; handing out plain this
    // would give callers the wrong vtable for one of them. IUnknown always resolves to the first
    // base, as COM identity requires the same pointer on each query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (iid == IID_ICoreWebView2EnvironmentOptions4)
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // static lifetime
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return *v = Scheme::copy(L""), S_OK; }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return *v = Scheme::copy(L""), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
        return *v = Scheme::copy(L"140.0.3485.0"), S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** out) override {
        *count = static_cast<UINT32>(schemes.size());
        *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(void*) * schemes.size()));
        for (std::size_t i = 0; i < schemes.size(); ++i) {
            // The caller receives its own reference to each registration and releases it when
            // finished, while the vector's reference keeps the object alive for further calls.
            schemes[i]->AddRef();
            (*out)[i] = schemes[i];
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return S_OK;
    }
};

using EnvironmentDone = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>;
using ControllerDone = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>;
using ResourceHandler = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationHandler = Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowHandler = Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2NewWindowRequestedEventArgs*>;

// These are filled in order as start-up proceeds: the window in main, the environment in
// on_environment, then the controller and web view in on_controller. Each step relies on the ones
// before it.
ICoreWebView2Environment* environment = nullptr;
ICoreWebView2Controller* controller = nullptr;
ICoreWebView2* webview = nullptr;
HWND window = nullptr;
// Private message that completes a deferral later: wParam is how many times to call Complete,
// lParam carries the deferral together with its reference.
constexpr UINT kComplete = WM_APP + 7;

// Returns the variable's value, or an empty string when it is unset, empty or too long. On success
// the API returns the length without the terminator; when the buffer is too small it returns the
// size needed. A value of 4095 characters therefore fits, while one of 4096 yields 4097 and is
// rejected.
std::wstring text_env(const wchar_t* name) {
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

// Reads the whole log again on each call and searches for the end marker. The match is on exact
// text, so it depends on the log being written without spaces around the colon. A log that can't
// be opened yet counts as not done.
bool log_says_done() {
    std::wstring path = text_env(L"WEBVIEW_STANDIN_LOG");
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    fclose(f);
    return all.find("\"script\":\"done\"") != std::string::npos;
}

bool ends_with(const std::wstring& s, const wchar_t* tail) {
    std::wstring t = tail;
    // The length test must come first: with a shorter s the unsigned subtraction would wrap to a
    // huge position and compare would throw.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Builds a 200 response whose body is "hello " plus the URI and attaches it to the request. The
// global environment must already be set, because it is the factory for responses.
HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args, const std::wstring& uri) {
    std::string body = "hello ";
    for (wchar_t c : uri) body += static_cast<char>(c);
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream, so it is freed when the last stream reference
    // goes.
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG written = 0;
    stream->Write(body.data(), static_cast<ULONG>(body.size()), &written);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end of the data; without the rewind a reader would get an
    // empty body.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ICoreWebView2WebResourceResponse* response = nullptr;
    HRESULT hr = environment->CreateWebResourceResponse(stream, 200, L"OK",
                                                        L"Content-Type: text/plain\r\nX-Test: 1", &response);
    // Released before the result is tested so that the failure path gives up this reference too.
    stream->Release();
    if (FAILED(hr)) return hr;
    args->put_Response(response);
    response->Release();
    return S_OK;
}

// Chooses the behaviour from the end of the URI. The response is attached before any deferral is
// taken, so completing it later needs nothing but Complete.
HRESULT on_resource(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    args->get_Request(&request);
    LPWSTR raw = nullptr;
    request->get_Uri(&raw);
    std::wstring uri = raw;
    CoTaskMemFree(raw);
    request->Release();
    if (ends_with(uri, L"/none")) return S_OK;
    answer(args, uri);
    if (ends_with(uri, L"/defer") || ends_with(uri, L"/twice") || ends_with(uri, L"/never")) {
        ICoreWebView2Deferral* deferral = nullptr;
        args->GetDeferral(&deferral);
        if (ends_with(uri, L"/never")) return S_OK;  // the reference is never given back
        int times = ends_with(uri, L"/twice") ? 2 : 1;
        // Ownership of the deferral moves into the message, and window_proc releases it. Posting
        // rather than completing here lets this handler return first. For ".../twice" wParam is 2,
        // for ".../defer" it is 1.
        PostMessageW(window, kComplete, times, reinterpret_cast<LPARAM>(deferral));
    }
    return S_OK;
}

HRESULT on_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    if (wcsncmp(uri, L"file:", 5) == 0) args->put_Cancel(TRUE);
    CoTaskMemFree(uri);
    return S_OK;
}

HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Marking the request handled without supplying a window keeps the default popup from opening.
    return args->put_Handled(TRUE);
}

HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* c) {
    if (FAILED(hr)) {
        std::printf("controller failed 0x%08lx\n", static_cast<unsigned long>(hr));
        // The quit code becomes the process exit code, and S_OK is returned because the failure
        // has been dealt with here.
        PostQuitMessage(3);
        return S_OK;
    }
    controller = c;
    // The pointer is only lent for the duration of the callback, so a reference is needed to keep
    // the controller afterwards.
    controller->AddRef();
    controller->put_Bounds(RECT{0, 0, 300, 200});
    controller->get_CoreWebView2(&webview);
    ICoreWebView2Settings* settings = nullptr;
    webview->get_Settings(&settings);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->Release();
    // One token is reused and overwritten by each registration, since no handler is removed during
    // the run.
    EventRegistrationToken token{};
    webview->AddWebResourceRequestedFilter(L"app://host/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    webview->AddWebResourceRequestedFilter(L"call://host/?", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    webview->add_WebResourceRequested(new ResourceHandler(on_resource), &token);
    webview->add_NavigationStarting(new NavigationHandler(on_navigation), &token);
    webview->add_FrameNavigationStarting(new NavigationHandler(on_navigation), &token);
    webview->add_NewWindowRequested(new NewWindowHandler(on_new_window), &token);
    // Navigation comes last so that the filters and handlers are in place for the first request.
    webview->Navigate(L"https://start.test/");
    return S_OK;
}

HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* e) {
    if (FAILED(hr)) {
        std::printf("environment failed 0x%08lx\n", static_cast<unsigned long>(hr));
        PostQuitMessage(2);
        return S_OK;
    }
    environment = e;
    environment->AddRef();
    return environment->CreateCoreWebView2Controller(window, new ControllerDone(on_controller));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kComplete) {
        auto* deferral = reinterpret_cast<ICoreWebView2Deferral*>(lp);
        // Runs once or twice depending on the URI; the reference that travelled with the message
        // is dropped only after the last call.
        for (WPARAM i = 0; i < wp; ++i) deferral->Complete();
        deferral->Release();
        return 0;
    }
    // Polls the log on each tick of the window's timer and ends the message loop with exit code 0
    // once the marker is there.
    if (msg == WM_TIMER) {
        if (log_says_done()) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Exit codes tell where a run stopped: 0 script done, 2 environment, 3 controller, 4 loader, 5
// version query, 6 environment creation call, 7 time limit.
int main() {
    // WebView2 needs a single-threaded apartment with a message loop, as its callbacks arrive
    // through that loop.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Keeps the trailing backslash, so a file name can be appended directly: "C:\t\client.exe"
    // becomes "C:\t\".
    folder.resize(folder.rfind(L'\\') + 1);
    HMODULE loader = LoadLibraryW((folder + L"WebView2Loader.dll").c_str());
    if (!loader) return std::printf("no loader\n"), 4;
    using Version = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto version = reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    LPWSTR v = nullptr;
    HRESULT hr = version(nullptr, &v);
    std::printf("version 0x%08lx %ls\n", static_cast<unsigned long>(hr), v ? v : L"");
    // Flushed at once so the version line is out even if the process is ended before its normal
    // exit.
    std::fflush(stdout);
    CoTaskMemFree(v);
    if (FAILED(hr)) return 5;

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StandinClient";
    RegisterClassW(&wc);
    // The window is never shown, but it must exist before the environment is requested, because
    // on_environment passes it as the controller's parent.
    window = CreateWindowW(wc.lpszClassName, L"client", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
    SetTimer(window, 1, 100, nullptr);
    // Static because Options::Release never deletes; the object has to stay valid for as long as
    // callers hold references to it.
    static Options options;
    std::wstring data = folder + L"client-data";
    hr = create(nullptr, data.c_str(), static_cast<ICoreWebView2EnvironmentOptions*>(&options),
                new EnvironmentDone(on_environment));
    if (FAILED(hr)) return std::printf("create failed 0x%08lx\n", static_cast<unsigned long>(hr)), 6;
    // A timer without a window gets its id from the system, and its messages reach the loop with a
    // null hwnd. That is how the loop tells this 60 second limit from the 100 ms polling timer,
    // which belongs to the window.
    UINT_PTR limit = SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == limit) {
            std::printf("the script did not finish\n");
            return 7;
        }
        DispatchMessageW(&msg);
    }
    // Also reached when a callback quit with 2 or 3, so the exit code, not this line, tells
    // success from failure.
    std::printf("done\n");
    return static_cast<int>(msg.wParam);
}
