// What a web view may navigate to, and its requests for the local origin and the call endpoint.
#include <shlwapi.h>

#include "webshell/url.hpp"
#include "win32_webview.hpp"
#include "win32_webview_view.hpp"

namespace webshell::win32 {
namespace {

// What an address is to the widget's web views.
enum class Target { Web, Local, Endpoint, File, Inert, Other };

Target classify(const std::string& uri, const LocalOrigin& local) {
    auto url = parse_url(uri);
    if (!url) return Target::Other;
    if (url->scheme == "http" || url->scheme == "https") return Target::Web;
    if (local.contains(uri)) return Target::Local;
    if (url->scheme == bridge::kEndpointScheme) return Target::Endpoint;
    if (url->scheme == "file") return Target::File;
    if (url->scheme == "about" || url->scheme == "data" || url->scheme == "blob") return Target::Inert;
    return Target::Other;  // look-alike local hosts, mail, other programs' schemes, ...
}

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

// The body, or nothing when it is longer than `limit` (then not read further).
std::optional<std::vector<std::uint8_t>> read_body(ICoreWebView2WebResourceRequest* request, std::size_t limit) {
    std::vector<std::uint8_t> body;
    ComPtr<IStream> stream;
    if (FAILED(request->get_Content(stream.put())) || !stream) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr)) break;
        if (body.size() + got > limit) return std::nullopt;
        body.insert(body.end(), chunk, chunk + got);
        if (hr == S_FALSE || got == 0) break;
    }
    return body;
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 400: return L"Bad Request";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        case 413: return L"Content Too Large";
        default: return L"";
    }
}

std::string_view text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---- navigation ------------------------------------------------------------------------

bool WebviewEngine::top_is_local(View& view) {
    LPWSTR source = nullptr;
    if (!view.webview || FAILED(view.webview->get_Source(&source))) return false;
    return setup_.local_origin.contains(take_co_string(source));
}

bool WebviewEngine::may_navigate_top(View& view, const std::string& uri) {
    const bool own = std::exchange(view.own_navigation_pending, false);
    switch (classify(uri, setup_.local_origin)) {
        case Target::Web: return true;
        // A remote page cannot take the window to local content, which may call the host.
        case Target::Local: return own || top_is_local(view);
        // A file dropped on the window would replace the page with the file.
        case Target::File: return view.file_pages_allowed;
        // The error page is a document of the engine's own from a string.
        case Target::Inert: return uri == "about:blank" || (view.error_page_pending && uri.starts_with("data:"));
        case Target::Endpoint:  // calls only, never a page
        case Target::Other: return false;
    }
    return false;
}

bool WebviewEngine::may_navigate_frame(View& view, const std::string& uri) {
    switch (classify(uri, setup_.local_origin)) {
        case Target::Web:
        case Target::Inert: return true;
        // Local content only inside a local page. A frame nested deeper is judged by
        // the top page, not by its own parent.
        case Target::Local: return top_is_local(view);
        case Target::File: return view.file_pages_allowed;
        case Target::Endpoint:
        case Target::Other: return false;
    }
    return false;
}

// ---- requests ---------------------------------------------------------------------------

void WebviewEngine::on_resource_request(View& view, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    const std::string uri = take_co_string(raw);
    auto url = parse_url(uri);
    if (!url) return;
    if (url->scheme == setup_.local_origin.scheme)
        serve_asset(view, args, request.get(), *url);
    else if (url->scheme == bridge::kEndpointScheme)
        take_call(view, args, request.get(), uri);
}

void WebviewEngine::serve_asset(View& view, ICoreWebView2WebResourceRequestedEventArgs* args,
                                ICoreWebView2WebResourceRequest* request, const Url& url) {
    const std::vector<std::pair<std::string, std::string>> nosniff{{"X-Content-Type-Options", "nosniff"}};
    auto not_found = [&] { respond(args, 404, "text/plain; charset=utf-8", "not found", nosniff); };
    if (!setup_.assets || url.host != setup_.local_origin.host || url.port || !url.username.empty() ||
        !url.password.empty())
        return not_found();
    const std::string method = method_of(request);
    if (method != "GET" && method != "HEAD") {
        return respond(args, 405, "text/plain; charset=utf-8", "method not allowed",
                       {{"Allow", "GET, HEAD"}, {"X-Content-Type-Options", "nosniff"}});
    }
    // Under a remote page only documents load, and only where the navigation rules let
    // them: a remote page cannot pull local content into itself.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
    if (!top_is_local(view) &&
        (FAILED(args->get_ResourceContext(&context)) || context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))
        return not_found();

    std::string path = url.path.empty() ? "/" : url.path;
    if (path == "/") path = "/index.html";
    auto bytes = setup_.assets->get(path);
    if (!bytes) return not_found();
    respond(args, 200, content_type_for(path), text(*bytes), nosniff);
}

void WebviewEngine::take_call(View& view, ICoreWebView2WebResourceRequestedEventArgs* args,
                              ICoreWebView2WebResourceRequest* request, const std::string& uri) {
    const std::string origin_header = header(request, L"Origin");
    auto refuse = [&](const bridge::Response& r) {
        respond(args, r.status, "application/json", r.body, bridge::endpoint_headers(origin_header));
    };
    auto body = read_body(request, bridge::kMaxBodyBytes);
    if (!body) return refuse(bridge::body_too_large());
    auto decoded = bridge::take_endpoint_request(method_of(request), uri, std::move(*body));
    if (!decoded) return refuse(decoded.error());
    BackendHost* host = host_.host();
    ComPtr<ICoreWebView2Deferral> deferral;
    if (!host || FAILED(args->GetDeferral(deferral.put())) || !deferral)
        return refuse(bridge::refusal(400, "the call cannot be taken now"));

    const std::uint64_t id = next_call_++;
    calls_.emplace(id, OpenCall{view.window, ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                                std::move(deferral), origin_header});
    Invocation call;
    call.key = std::move(decoded->key);
    call.payload = std::move(decoded->payload);
    call.origin = bridge::caller_origin(origin_header);
    // Answers come from any thread and are finished on the UI thread. A refused task
    // leaves the call to end_calls.
    std::weak_ptr<WebviewEngine*> weak = self_;
    call.responder = Responder([gate = gate_, weak, id](Reply reply) {
        std::lock_guard lock(gate->mutex);
        if (!gate->host) return;
        gate->host->post_task([weak, id, response = bridge::encode_reply(reply)] {
            if (auto engine = weak.lock(); engine && *engine) (*engine)->answer(id, response);  // UI thread
        });
    });
    host->on_call(view.window, std::move(call));
}

void WebviewEngine::answer(std::uint64_t id, const bridge::Response& response) {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    OpenCall call = std::move(it->second);
    calls_.erase(it);
    finish(call, response);
}

void WebviewEngine::finish(OpenCall& call, const bridge::Response& response) {
    respond(call.args.get(), response.status, "application/json", response.body,
            bridge::endpoint_headers(call.origin_header));
    call.deferral->Complete();
}

void WebviewEngine::end_calls(WindowHandle window, std::string_view why) {
    const auto response = bridge::encode_reply(Reply{false, nlohmann::json(std::string(why))});
    for (auto it = calls_.begin(); it != calls_.end();) {
        if (window != WindowHandle{} && it->second.window != window) {
            ++it;
            continue;
        }
        OpenCall call = std::move(it->second);
        it = calls_.erase(it);
        finish(call, response);
    }
}

void WebviewEngine::respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                            std::string_view content_type, std::string_view body,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
    if (!environment_) return;
    std::string head = "Content-Type: " + std::string(content_type);
    for (const auto& [name, value] : headers) head += "\r\n" + name + ": " + value;
    ComPtr<IStream> stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (FAILED(environment_->CreateWebResourceResponse(stream.get(), status, reason_phrase(status),
                                                       widen(head).c_str(), response.put())))
        return;
    args->put_Response(response.get());
}

}  // namespace webshell::win32
