#include "webkit_engine.hpp"

#include <cstdio>
#include <unistd.h>

#include "webkit_asset_scheme.hpp"
#include "webkit_ipc_scheme.hpp"

namespace webshell::gtk {
namespace {

// The engine ends the process with a GLib error when it cannot spawn or reach its
// helper processes (the message is its own, then an abort and a core dump): say it
// plainly and end with a status instead.
void on_fatal_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    std::fprintf(stderr, "the web engine cannot go on: %s\n", message ? message : "unknown failure");
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace

WebEngine::WebEngine(EngineOptions options, ViewDirectory& views) : options_(options), views_(views) {}

WebEngine::~WebEngine() {
    if (context_) g_object_unref(context_);
}

std::string start_address(const WindowUrl& url) {
    if (url.kind != WindowUrl::Kind::App) return url.url.serialize();
    std::string_view path = url.path;
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(kAssetScheme) + "://localhost/" + std::string(path);
}

Result<void> WebEngine::ensure_context(const WebviewSetup& setup) {
    if (context_) return {};
    if (setup.app_identifier.empty() || setup.app_identifier.find('/') != std::string::npos ||
        setup.app_identifier.starts_with('.'))
        return fail("the application identifier \"" + setup.app_identifier + "\" cannot name a data folder");

    // Persistent engine data, so that a sign-in to the hosted application survives a restart.
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), setup.app_identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), setup.app_identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookie_file,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookie_file);
    g_free(data_dir);
    g_free(cache_dir);

    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), on_fatal_log, nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) return fail("the web engine cannot be started");
    assets_ = setup.assets;

    webkit_web_context_register_uri_scheme(
        context_, kAssetScheme,
        [](WebKitURISchemeRequest* request, gpointer self) {
            serve_asset(request, static_cast<WebEngine*>(self)->assets_);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, kIpcScheme,
        [](WebKitURISchemeRequest* request, gpointer self) {
            handle_call(request, static_cast<WebEngine*>(self)->views_);
        },
        this, nullptr);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Remote pages can neither embed nor navigate to local content.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kAssetScheme);
    // Secure and CORS-enabled: HTTPS pages may reach the endpoint, and get their refusal.
    webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
    return {};
}

}  // namespace webshell::gtk
