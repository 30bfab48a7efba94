// A web view's navigations put to the shell's decision, and its requests of the local origin and the call endpoint.
#include <shlwapi.h>

#include <memory>
#include <utility>

#include "webshell/asset_server.hpp"
#include "webshell/log.hpp"
#include "webshell/url.hpp"
#include "win32_webview.hpp"
#include "win32_webview_view.hpp"

namespace webshell::win32 {
namespace {

// Puts navigations to the shell's rules and answers the engine's requests for local content and
// endpoint calls. on_resource_request() routes by the address's scheme: local content is answered
// at once through respond(), while an endpoint call goes to calls_ with a HeldRequest, which can
// put the answer off and later give it through the same respond(). decide() adds the view's state
// to a navigation before decide_navigation() rules on it. content_process_ended() reloads a page
// whose process died, at the pace its throttle sets. header() and method_of() give an empty string
// when a part cannot be read.
std::string header(ICoreWebView2WebResourceRequest* request, const wchar_t* name) {
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(request->get_Headers(headers.put())) || !headers) return {};
    BOOL present = FALSE;
    if (FAILED(headers->Contains(name, &present)) || !present) return {};
    LPWSTR value = nullptr;
    if (FAILED(headers->GetHeader(name, &value))) return {};
    return take_co_string(value);
}

std::string method_of(ICoreWebView2WebResourceRequest* request) {
    LPWSTR method = nullptr;
    return SUCCEEDED(request->get_Method(&method)) ? take_co_string(method) : std::string();
}

}  // namespace

// The request's arguments, held with a deferral once its answer is to come later.
class WebEngine::HeldRequest final : public OpenRequest {
public:
    // Shares the event's arguments so that they outlive the handler. The engine is held by
    // reference only and must outlive this object.
    HeldRequest(WebEngine& engine, ICoreWebView2WebResourceRequestedEventArgs* args)
        : engine_(engine), args_(ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args)) {}
    // Has to be called while the event handler is still running: without a deferral the engine
    // takes whatever response is set when the handler returns. On false the answer must be given
    // before then.
    bool defer() override { return SUCCEEDED(args_->GetDeferral(deferral_.put())) && deferral_; }
    void finish(WebResponse response) override {
        // The response is set before Complete, which lets the engine go on with what it finds.
        // Without a deferral, setting it is enough.
        engine_.respond(args_.get(), response);
        if (deferral_) deferral_->Complete();
    }

private:
    WebEngine& engine_;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
};

// ---- navigation ------------------------------------------------------------------------

bool WebEngine::top_is_local(View& view) {
    LPWSTR source = nullptr;
    // A page whose address cannot be read counts as not local, which is the stricter answer for
    // the resource requests below.
    if (!view.webview || FAILED(view.webview->get_Source(&source))) return false;
    return setup_.local_origin.contains(take_co_string(source));
}

NavigationDecision WebEngine::decide(View& view, NavigationRequest request) {
    using Target = NavigationRequest::Target;
    // This is about the page now in the view, not the address being opened.
    request.top_is_local = top_is_local(view);
    if (request.target == Target::Top) {
        // The flag set by load() serves one top-level navigation: it is read and cleared together,
        // so a link followed later is not taken for the program's own load. Navigations with
        // another target leave it alone.
        request.own_load = std::exchange(view.own_navigation_pending, false);
        // The error page is a document of the engine's own, made from a string.
        request.error_page = view.error_page_pending;
    }
    request.file_pages = view.file_pages_allowed;
    const NavigationDecision decision = decide_navigation(request, setup_.local_origin);
    // The host is told of the address here, and the decision still goes back to the caller.
    if (decision == NavigationDecision::OpenOutside)
        if (BackendHost* host = host_.host()) host->on_new_window_request(view.window, request.url);
    return decision;
}

void WebEngine::content_process_ended(View& view) {
    // No value means no reload, zero means reload now, and a longer wait means reload after that
    // time.
    const auto wait = view.reloads.on_ended(ReloadThrottle::Clock::now());
    log::say(log::Level::Warning,
             std::string("the web view's content process ended") +
                 (!wait ? "" : wait->count() == 0 ? "; reloading the page" : "; reloading the page shortly"));
    if (!wait) return;
    const WindowHandle window = view.window;
    // The window or the whole engine may be gone when a delayed reload runs. The lambda therefore
    // keeps a weak pointer and the handle, not the View, and looks both up again.
    auto reload = [weak = std::weak_ptr<WebEngine*>(self_), window] {
        auto self = weak.lock();
        View* view = self && *self ? (*self)->find(window) : nullptr;
        if (!view || !view->webview) return;
        // The throttle is told when the reload happens, not when it is scheduled.
        view->reloads.reloaded(ReloadThrottle::Clock::now());
        view->webview->Reload();
    };
    if (wait->count() == 0) return reload();
    host_.post_after(*wait, std::move(reload));
}

// ---- requests ---------------------------------------------------------------------------

void WebEngine::on_resource_request(View& view, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    const std::string uri = take_co_string(raw);
    auto url = parse_url(uri);
    // Returning with no response set leaves the request to the engine, as do the returns above and
    // a scheme that neither branch below handles.
    if (!url) return;
    const std::string method = method_of(request.get());
    if (url->scheme == setup_.local_origin.scheme) {
        // The engine lets a remote page pull local content into itself: under a remote
        // page only documents load, and only where the navigation rules let them.
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
        // Under a remote page an image gives true and a framed document gives false. A context
        // that cannot be read counts as a subresource.
        const bool remote_subresource =
            !top_is_local(view) &&
            (FAILED(args->get_ResourceContext(&context)) || context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
        respond(args, serve_asset({method, uri, remote_subresource}, setup_.assets, setup_.local_origin));
    } else if (url->scheme == bridge::kEndpointScheme) {
        ComPtr<IStream> stream;
        BodyReader body;
        // The reader refers to the local `stream`, so it must not be called after this function
        // returns. With no content it stays empty.
        if (SUCCEEDED(request->get_Content(stream.put())) && stream)
            body = [&stream](std::span<std::uint8_t> buffer) -> std::optional<BodyChunk> {
                ULONG got = 0;
                const HRESULT hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
                if (FAILED(hr)) return std::nullopt;
                // The end is either S_FALSE or a read of nothing. For a 1000-byte body and a
                // 4096-byte buffer that is one chunk of 1000 marked last, or 1000 and then an
                // empty last one. A failed read gives no chunk at all, so it is not mistaken for
                // the end.
                return BodyChunk{got, hr == S_FALSE || got == 0};
            };
        const std::string origin = header(request.get(), L"Origin");
        // The address holds the key only; the arguments are in the body, which stays out.
        if (log::debug_enabled())
            log::debug("endpoint request " + method + " " + uri + ", Origin: " + (origin.empty() ? "(none)" : origin) +
                       ", Content-Type: " + header(request.get(), L"Content-Type") +
                       (body ? "" : ", no body handed over"));
        calls_.take(host_.host(), {method, uri, origin, view.window}, body, std::make_unique<HeldRequest>(*this, args));
    }
}

void WebEngine::respond(ICoreWebView2WebResourceRequestedEventArgs* args, const WebResponse& response) {
    if (!environment_) return;
    std::string head = "Content-Type: " + response.content_type;
    // The line break goes before each further header, so the block has none at its end.
    for (const auto& [name, value] : response.headers) head += "\r\n" + name + ": " + value;
    // SHCreateMemStream copies the bytes, so the response's body need not outlive this call.
    ComPtr<IStream> stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    if (FAILED(environment_->CreateWebResourceResponse(stream.get(), response.status,
                                                       widen(reason_phrase(response.status)).c_str(),
                                                       widen(head).c_str(), answer.put())))
        return;
    args->put_Response(answer.get());
}

// The qualification is needed: inside the class the bare name would find this member, which takes
// no arguments.
void WebEngine::end_of_loop() { webshell::end_of_loop(*tasks_, calls_); }

}  // namespace webshell::win32
