// A web view's top-level loads: starts and outcomes reported to the core, loads it asks for, the error page.
#include "win32_webview.hpp"
#include "win32_webview_view.hpp"
#include "webshell/log.hpp"

namespace webshell::win32 {
namespace {

LoadOutcome::Error error_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    using E = LoadOutcome::Error;
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return E::NameNotResolved;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return E::NoNetwork;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return E::CannotConnect;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return E::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return E::ConnectionLost;
        // What the engine reports for a top-level response that became a download, and for
        // a load the page stopped (window.stop()): the document the user has stays.
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return E::Cancelled;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return E::Tls;
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return E::Cancelled;
        // Credentials the widget cannot give: the engine's own page says so.
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED: return E::Other;
        // UNKNOWN, UNEXPECTED_ERROR, an invalid server response, a failed redirect, and any
        // status newer than this list: the document did not come.
        default: return E::Unexplained;
    }
}

}  // namespace

Result<void> WebEngine::load(WindowHandle window, const std::string& url) {
    View* view = find(window);
    if (!view || !view->webview) return fail("the window's web view is not ready");
    view->own_navigation_pending = true;
    const HRESULT hr = view->webview->Navigate(widen(url).c_str());
    if (FAILED(hr)) {
        view->own_navigation_pending = false;
        return fail("the web view cannot open " + url + ": " + hresult_text(hr));
    }
    return {};
}

Result<void> WebEngine::show_page(WindowHandle window, const std::string& html) {
    View* view = find(window);
    if (!view || !view->webview) return fail("the window's web view is not ready");
    view->error_page_pending = true;
    const HRESULT hr = view->webview->NavigateToString(widen(html).c_str());
    if (FAILED(hr)) {
        view->error_page_pending = false;
        return fail("the web view cannot show the page: " + hresult_text(hr));
    }
    return {};
}

void WebEngine::navigation_started(View& view, ICoreWebView2NavigationStartingEventArgs* args,
                                       const std::string& uri) {
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id))) return;
    // The engine's page from a string is at about:blank; which address its navigation
    // reports is not documented, so either one is the error page's own load.
    if (view.error_page_pending && (uri.starts_with("data:") || uri == "about:blank")) {
        view.error_page_pending = false;
        view.error_page_navigation = id;
        return;
    }
    // A redirect keeps its navigation's id: the same load goes on.
    if (view.reported_navigation == id) return;
    view.reported_navigation = id;
    view.reported_uri = uri;
    if (BackendHost* host = host_.host()) host->on_load_started(view.window, uri);
}

void WebEngine::navigation_completed(View& view, ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id))) return;
    if (view.error_page_navigation == id) {
        view.error_page_navigation.reset();
        return;
    }
    // Only the load whose start the core heard of: the end of one cancelled by the
    // navigation rules is no news.
    if (view.reported_navigation != id) return;
    view.reported_navigation.reset();

    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_IsSuccess(&success);
    if (!success) args->get_WebErrorStatus(&status);
    int http_status = 0;
    if (auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>::share(args)
                         .query<ICoreWebView2NavigationCompletedEventArgs2>(
                             IID_ICoreWebView2NavigationCompletedEventArgs2))
        args2->get_HttpStatusCode(&http_status);
    if (log::debug_enabled())
        log::debug("load of " + view.reported_uri + " completed: IsSuccess " + std::to_string(success) +
                   ", WebErrorStatus " + std::to_string(static_cast<int>(status)) + ", HttpStatusCode " +
                   std::to_string(http_status));
    const LoadOutcome outcome{view.reported_uri, success ? LoadOutcome::Error::None : error_of(status), http_status};
    if (success && http_status < 500) view.resume_address = view.reported_uri;
    if (BackendHost* host = host_.host()) host->on_load_finished(view.window, outcome);
}

}  // namespace webshell::win32
