// The WebKit context every web view shares: engine data folders, the asset scheme and the call endpoint.
#include "webkit_engine.hpp"

#include <cstdio>
#include <unistd.h>

#include "webkit_downloads.hpp"
#include "webkit_requests.hpp"
#include "webshell/log.hpp"

namespace webshell::gtk {
namespace {

const std::string kEndpointScheme(bridge::kEndpointScheme);

// The engine ends the process with a GLib error when it cannot spawn or reach its
// helper processes (the message is its own, then an abort and a core dump): say it
// plainly and end with a status instead.
void on_fatal_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    log::say(log::Level::Error,
             std::string("fatal: the web engine cannot go on: ") + (message ? message : "unknown failure"));
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace

WebEngine::WebEngine(EngineOptions options, EngineHost& host, std::shared_ptr<TaskQueue> tasks)
    : options_(options), host_(host), calls_(std::move(tasks)) {}

Result<void> WebEngine::ensure_context(const WebviewSetup& setup) {
    if (context_) return {};
    // The core has checked the identifier and the local origin (webview_rules.hpp).
    // Persistent engine data, so that a sign-in to the hosted application survives a restart.
    GText data_dir(g_build_filename(g_get_user_data_dir(), setup.app_identifier.c_str(), nullptr));
    GText cache_dir(g_build_filename(g_get_user_cache_dir(), setup.app_identifier.c_str(), nullptr));
    ObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    GText cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), on_fatal_log, nullptr);
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context_) return fail("the web engine cannot be started");
    assets_ = setup.assets;
    local_ = setup.local_origin;
    guard_downloads(context_.get(), host_);

    webkit_web_context_register_uri_scheme(
        context_.get(), local_.scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            auto* engine = static_cast<WebEngine*>(self);
            serve_asset(request, engine->assets_, engine->local_);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_.get(), kEndpointScheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            auto* engine = static_cast<WebEngine*>(self);
            take_call(engine->calls_, engine->host_.host(), request);
        },
        this, nullptr);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Remote pages can neither embed nor navigate to local content.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, local_.scheme.c_str());
    // Secure and CORS-enabled: HTTPS pages may reach the endpoint, and get their refusal.
    webkit_security_manager_register_uri_scheme_as_secure(security, kEndpointScheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kEndpointScheme.c_str());
    return {};
}

}  // namespace webshell::gtk
