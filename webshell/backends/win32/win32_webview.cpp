// The web view engine's life: environment, one controller per window, settings, events, bounds, visibility.
#include "win32_webview.hpp"

#include <shlobj.h>

#include <chrono>
#include <cwctype>

#include "win32_webview_loader.hpp"
#include "win32_webview_options.hpp"
#include "win32_webview_view.hpp"
#include "webshell/log.hpp"

namespace webshell::win32 {
namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// %LOCALAPPDATA%\<identifier>: the engine keeps its cookies, storage and cache in the
// EBWebView folder it makes inside the folder it is given.
Result<std::wstring> user_data_folder(const std::string& identifier) {
    // The core has checked that the identifier names a folder (webview_rules.hpp).
    PWSTR base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
    std::wstring folder = base ? base : L"";
    CoTaskMemFree(base);
    if (FAILED(hr) || folder.empty()) return fail("the local application data folder is unknown: " + hresult_text(hr));
    return folder + L"\\" + widen(identifier);
}

// Every WEBVIEW2_* variable of the environment: each changes what the loader or the
// runtime does (which runtime, its arguments, its data folder), so the log shows them.
std::string webview2_variables() {
    std::string found;
    LPWCH block = GetEnvironmentStringsW();
    if (!block) return found;
    constexpr std::wstring_view kPrefix = L"WEBVIEW2_";
    for (LPWCH entry = block; *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        if (text.size() < kPrefix.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < kPrefix.size() && match; ++i)
            match = std::towupper(text[i]) == static_cast<wint_t>(kPrefix[i]);
        if (match) found += (found.empty() ? "" : ", ") + narrow(text);
    }
    FreeEnvironmentStringsW(block);
    return found;
}

std::string uri_of(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (!args || FAILED(args->get_Uri(&uri))) return {};
    return take_co_string(uri);
}

// A step back or forward through the window's history; runtimes without the kind say no.
bool is_history(ICoreWebView2NavigationStartingEventArgs* args) {
    auto args3 = ComPtr<ICoreWebView2NavigationStartingEventArgs>::share(args).query<ICoreWebView2NavigationStartingEventArgs3>(
        IID_ICoreWebView2NavigationStartingEventArgs3);
    COREWEBVIEW2_NAVIGATION_KIND kind{};
    return args3 && SUCCEEDED(args3->get_NavigationKind(&kind)) && kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
}

}  // namespace

WebEngine::WebEngine(EngineHost& host, std::shared_ptr<TaskQueue> tasks)
    : host_(host), tasks_(tasks), self_(std::make_shared<WebEngine*>(this)), calls_(std::move(tasks)) {}

WebEngine::~WebEngine() {
    *self_ = nullptr;
    calls_.end_open_calls("the shell ended before the call was answered");
    for (auto& [_, view] : views_)
        if (view->controller) view->controller->Close();
    views_.clear();
    environment_.reset();
    if (com_initialized_) CoUninitialize();
}

WebEngine::View* WebEngine::find(WindowHandle window) {
    auto it = views_.find(window);
    return it == views_.end() ? nullptr : it->second.get();
}

Result<void> WebEngine::attach(WindowHandle window, HWND hwnd, const WindowConfig& config,
                                   const WebviewSetup& setup) {
    if (state_ == EnvironmentState::None)
        if (auto r = start_environment(setup); !r) return r;

    auto view = std::make_unique<View>();
    view->window = window;
    view->hwnd = hwnd;
    view->config = config;
    view->start_address = start_address(config.url, setup_.local_origin);
    view->file_pages_allowed = view->start_address.starts_with("file:");
    view->visible = config.visible;
    View& v = *view;
    views_.emplace(window, std::move(view));
    if (state_ == EnvironmentState::Ready) create_controller(v);
    return {};
}

Result<void> WebEngine::start_environment(const WebviewSetup& setup) {
    auto folder = user_data_folder(setup.app_identifier);
    if (!folder) return std::unexpected(folder.error());

    // The engine's objects live in the UI thread's single-threaded apartment.
    if (!com_initialized_) {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com)) return fail("the web view cannot run on this thread: " + hresult_text(com));
        com_initialized_ = true;
    }

    auto loader = load_webview_loader();
    if (!loader) return std::unexpected(loader.error());
    auto version = installed_runtime_version(**loader);
    if (!version) return std::unexpected(version.error());

    // The local origin's content is its own: no other origin may request it. The engine
    // checks the Origin of same-origin requests too (a POST always has one), so the
    // local origin is listed. Calls come from any origin, and the permission decision
    // answers each by the origin the engine reports.
    const std::vector<SchemeRegistration> schemes{
        {widen(setup.local_origin.scheme), true, true, {widen(setup.local_origin.serialize())}},
        {widen(bridge::kEndpointScheme), true, true, {L"*"}},
    };
    auto options = make_environment_options(schemes);
    std::weak_ptr<WebEngine*> weak = self_;
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [weak](HRESULT hr, ICoreWebView2Environment* environment) -> HRESULT {
            if (auto self = weak.lock(); self && *self) (*self)->on_environment(hr, environment);
            return S_OK;
        });
    if (!environment_logged_) {
        environment_logged_ = true;
        const std::string variables = webview2_variables();
        log::write(log::Level::Info,
                   "WEBVIEW2_* variables: " + (variables.empty() ? std::string("none") : variables));
    }
    log::write(log::Level::Info, "the WebView2 Runtime " + *version + " starts the web view engine (data folder " +
                                     narrow(*folder) + ")");
    // Set before the call, in case the loader completes at once.
    runtime_version_ = *version;
    data_folder_ = narrow(*folder);
    setup_ = setup;
    state_ = EnvironmentState::Pending;
    const HRESULT hr = (*loader)->create_environment(nullptr, folder->c_str(), options.get(), done.get());
    if (FAILED(hr)) {
        state_ = EnvironmentState::None;
        return std::unexpected(creation_failure(hr, nullptr));
    }
    return {};
}

// The causes the engine documents for its creation failures; the environment's and the
// controller's share them, but only a controller reports a data folder it may not use
// as E_UNEXPECTED.
Error WebEngine::creation_failure(HRESULT hr, const View* view) const {
    const std::string what = view ? "the web view for window " + view->config.label : std::string("the web view engine");
    const std::string code = " (" + hresult_text(hr) + ")";
    if (hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) || (view && hr == E_UNEXPECTED))
        return Error(what + " cannot be created: its data folder " + data_folder_ + " cannot be created or used" + code,
                     ErrorKind::DataFolderUnusable, data_folder_);
    if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
        return Error(what + " cannot be created: its data folder " + data_folder_ +
                         " is in use by another program with other settings" + code,
                     ErrorKind::DataFolderInUse, data_folder_);
    // The runtime could not start (the loader reports one that failed to start as one it
    // could not find) or was uninstalled under the program.
    if (hr == E_FAIL || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
        hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED))
        return Error("the WebView2 Runtime " + runtime_version_ + " cannot start " + what + code +
                         ": reinstall the Evergreen WebView2 Runtime from " + kRuntimeDownload +
                         " and start the program again",
                     ErrorKind::EngineFailed, kRuntimeDownload);
    return Error(what + " cannot be created" + code);
}

void WebEngine::on_environment(HRESULT hr, ICoreWebView2Environment* environment) {
    if (FAILED(hr) || !environment) return creation_failed(creation_failure(FAILED(hr) ? hr : E_POINTER, nullptr));
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    state_ = EnvironmentState::Ready;
    for (auto& [_, view] : views_)
        if (!view->creating && !view->controller) create_controller(*view);
}

void WebEngine::create_controller(View& view) {
    view.creating = true;
    std::weak_ptr<WebEngine*> weak = self_;
    const WindowHandle window = view.window;
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [weak, window](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
            if (auto self = weak.lock(); self && *self) {
                (*self)->on_controller(window, hr, controller);
            } else if (controller) {
                controller->Close();
            }
            return S_OK;
        });
    const HRESULT hr = environment_->CreateCoreWebView2Controller(view.hwnd, done.get());
    if (FAILED(hr)) creation_failed(creation_failure(hr, &view));
}

void WebEngine::on_controller(WindowHandle window, HRESULT hr, ICoreWebView2Controller* controller) {
    View* view = find(window);
    if (!view) {  // the window went while its web view was being made
        if (controller) controller->Close();
        return;
    }
    if (FAILED(hr) || !controller) return creation_failed(creation_failure(FAILED(hr) ? hr : E_POINTER, view));
    view->creating = false;
    view->controller = ComPtr<ICoreWebView2Controller>::share(controller);
    if (auto r = configure(*view); !r)
        return creation_failed(r.error().within("the web view for window " + view->config.label + " cannot be set up"));
}

void WebEngine::browser_process_ended() {
    if (!environment_) return;  // every web view reports it; the first one acts
    drop_engine();
    // Ends in a row that cannot be brought back are the runtime's own failure.
    restart_after(Error("the web view engine's browser process ended", ErrorKind::EngineFailed, kRuntimeDownload));
}

void WebEngine::drop_engine() {
    for (auto& [window, view] : views_) {
        calls_.end_open_calls(window, "the web view engine ended before the call was answered");
        if (view->controller) view->controller->Close();
        view->controller.reset();
        view->webview.reset();
        view->webview19.reset();
        view->creating = false;
        view->own_navigation_pending = view->error_page_pending = false;
        view->error_page_navigation.reset();
        view->reported_navigation.reset();
    }
    environment_.reset();
    state_ = EnvironmentState::None;
}

void WebEngine::restart_after(const Error& why) {
    const auto wait = restarts_.on_failure(RestartBackoff::Clock::now());
    if (!wait) {
        Error last = why;  // its kind names the cause of the last end
        last.message += ", " + std::to_string(restarts_.failures()) +
                        " times in a short while; the web view cannot be brought back";
        host_.engine_failed(last);
        return;
    }
    log::say(log::Level::Warning, why.message + "; starting the web view again" + (wait->count() ? " shortly" : ""));
    recovering_ = true;
    auto restart = [weak = std::weak_ptr<WebEngine*>(self_), why] {
        auto self = weak.lock();
        if (!self || !*self) return;
        WebEngine& engine = **self;
        if (engine.state_ != EnvironmentState::None) return;
        if (auto r = engine.start_environment(engine.setup_); !r) engine.restart_after(r.error());
    };
    // Posted even when at once: never inside the engine's handler.
    host_.post_after(*wait, std::move(restart));
}

void WebEngine::creation_failed(const Error& why) {
    if (!recovering_) return host_.engine_failed(why);
    drop_engine();
    restart_after(why);
}

Result<void> WebEngine::configure(View& v) {
    if (FAILED(v.controller->get_CoreWebView2(v.webview.put())) || !v.webview)
        return fail("the controller has no web view");
    v.webview19 = v.webview.query<ICoreWebView2_19>(IID_ICoreWebView2_19);

    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(v.webview->get_Settings(settings.put())) || !settings) return fail("the web view has no settings");
    settings->put_IsScriptEnabled(!v.config.javascript_disabled);
    settings->put_AreDevToolsEnabled(v.config.devtools.value_or(kDebugBuild));
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(v.config.zoom_hotkeys_enabled);
    // Calls use the fetch transport; the engine's own message channel stays shut.
    settings->put_IsWebMessageEnabled(FALSE);
    if (v.config.user_agent) {
        auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
        if (!settings2 || FAILED(settings2->put_UserAgent(widen(*v.config.user_agent).c_str())))
            return fail("the web view cannot take a user agent");
    }

    std::weak_ptr<WebEngine*> weak = self_;
    const WindowHandle window = v.window;
    // Runs `fn(engine, view, args...)` while both still exist.
    auto bound = [weak, window](auto fn) {
        return [weak, window, fn](auto... args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !*self) return S_OK;
            if (View* view = (*self)->find(window)) fn(**self, *view, args...);
            return S_OK;
        };
    };
    EventRegistrationToken token;
    HRESULT hr = v.webview->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                const std::string uri = uri_of(args);
                const NavigationRequest request{
                    .target = NavigationRequest::Target::Top, .url = uri, .history = is_history(args)};
                if (engine.decide(view, request) != NavigationDecision::Allow)
                    args->put_Cancel(TRUE);
                else
                    engine.navigation_started(view, args, uri);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("NavigationStarting: " + hresult_text(hr));
    hr = v.webview->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                engine.navigation_completed(view, args);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("NavigationCompleted: " + hresult_text(hr));
    hr = v.webview->add_FrameNavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                const std::string uri = uri_of(args);
                if (engine.decide(view, {.target = NavigationRequest::Target::Frame, .url = uri}) !=
                    NavigationDecision::Allow)
                    args->put_Cancel(TRUE);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("FrameNavigationStarting: " + hresult_text(hr));
    hr = v.webview->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Never a second window inside the widget: the host decides where it goes.
                // The engine's popup blocker is off in web views: a page's own
                // window.open without a user action goes nowhere.
                args->put_Handled(TRUE);
                BOOL user = FALSE;
                LPWSTR uri = nullptr;
                const std::string text = SUCCEEDED(args->get_Uri(&uri)) ? take_co_string(uri) : std::string();
                const NavigationRequest request{.target = NavigationRequest::Target::NewWindow,
                                                .url = text,
                                                .user_initiated = SUCCEEDED(args->get_IsUserInitiated(&user)) && user};
                if (engine.decide(view, request) == NavigationDecision::Refuse)
                    log::say(log::Level::Info, std::string("a page asked for a new window ") +
                                                   (text.empty() ? "with no address" : "without a user action") +
                                                   "; ignored");
            }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("NewWindowRequested: " + hresult_text(hr));
    hr = v.webview->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*,
                     ICoreWebView2WebResourceRequestedEventArgs* args) { engine.on_resource_request(view, args); }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("WebResourceRequested: " + hresult_text(hr));
    hr = v.webview->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            bound([](WebEngine& engine, View& view, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (FAILED(args->get_ProcessFailedKind(&kind))) return;
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                    // Dropping the web views inside their own handler is not safe: later.
                    engine.host_.post_after(std::chrono::milliseconds(0),
                                            [weak = std::weak_ptr<WebEngine*>(engine.self_)] {
                                                if (auto self = weak.lock(); self && *self)
                                                    (*self)->browser_process_ended();
                                            });
                } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                    // A renderer that is only slow is left alone.
                    engine.content_process_ended(view);
                }
            }))
            .get(),
        &token);
    if (FAILED(hr)) return fail("ProcessFailed: " + hresult_text(hr));

    // Documents of every frame, cross-origin ones included: the older filter call
    // reaches only the main frame and its same-origin frames.
    const std::wstring filters[] = {widen(setup_.local_origin.serialize() + "/*"),
                                    widen(std::string(bridge::kEndpoint) + "*")};
    auto webview22 = v.webview.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
    for (const auto& filter : filters) {
        hr = webview22 ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                             filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)
                       : v.webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(hr)) return fail("the resource filter " + narrow(filter) + ": " + hresult_text(hr));
    }

    // At document creation in every frame, before page script. The local scripts check
    // their document's origin themselves.
    std::vector<std::string> scripts{bridge::fetch_page_script(setup_.invoke_name)};
    scripts.insert(scripts.end(), setup_.local_scripts.begin(), setup_.local_scripts.end());
    // A script is in place only once its completion ran: the first page waits for all.
    auto left = std::make_shared<std::size_t>(scripts.size());
    for (const auto& script : scripts) {
        hr = v.webview->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                bound([left](WebEngine& engine, View& view, HRESULT result, LPCWSTR) {
                    if (FAILED(result)) {
                        engine.creation_failed(Error("the web view for window " + view.config.label +
                                                     " cannot take its document scripts: " + hresult_text(result)));
                    } else if (--*left == 0) {
                        engine.open_start_page(view);
                    }
                }))
                .get());
        if (FAILED(hr)) return fail("a document script cannot be added: " + hresult_text(hr));
    }

    fit(v.window);
    apply_visibility(v);
    return {};
}

void WebEngine::open_start_page(View& view) {
    // After an engine restart, the page the window had.
    const std::string& address = view.resume_address.empty() ? view.start_address : view.resume_address;
    view.own_navigation_pending = true;
    const HRESULT hr = view.webview->Navigate(widen(address).c_str());
    if (FAILED(hr))
        return creation_failed(Error("the web view for window " + view.config.label + " cannot open " + address +
                                     ": " + hresult_text(hr)));
    recovering_ = false;
}

void WebEngine::detach(WindowHandle window) {
    auto it = views_.find(window);
    if (it == views_.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    views_.erase(it);
    calls_.end_open_calls(window, "the window closed before the call was answered");
    if (view->controller) view->controller->Close();
}

void WebEngine::fit(WindowHandle window) {
    View* view = find(window);
    if (!view || !view->controller) return;
    RECT client{};
    GetClientRect(view->hwnd, &client);
    view->controller->put_Bounds(client);
}

void WebEngine::repaint(WindowHandle window) {
    View* view = find(window);
    if (!view || !view->controller || !view->visible) return;
    fit(window);
    view->controller->put_IsVisible(TRUE);
    view->controller->NotifyParentWindowPositionChanged();
}

void WebEngine::moved(WindowHandle window) {
    View* view = find(window);
    if (view && view->controller) view->controller->NotifyParentWindowPositionChanged();
}

void WebEngine::focus(WindowHandle window) {
    View* view = find(window);
    if (view && view->controller) view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebEngine::set_visible(WindowHandle window, bool visible) {
    View* view = find(window);
    if (!view || view->visible == visible) return;
    view->visible = visible;
    apply_visibility(*view);
}

void WebEngine::apply_visibility(View& view) {
    if (!view.controller) return;
    // Hidden: the engine stops drawing first, then gives memory back; shown: the other
    // way round. Runtimes without memory targets only stop drawing.
    if (view.visible) {
        if (view.webview19) view.webview19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
        view.controller->put_IsVisible(TRUE);
    } else {
        view.controller->put_IsVisible(FALSE);
        if (view.webview19) view.webview19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    }
}

}  // namespace webshell::win32
