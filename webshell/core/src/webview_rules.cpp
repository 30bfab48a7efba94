// What no engine takes: window definitions and set-ups that would put the engine's data or content where the user does not expect it.
#include "webshell/webview_rules.hpp"

#include "webshell/bridge.hpp"

namespace webshell {

Result<void> check_webview(const WindowConfig& config, const WebviewSetup& setup) {
    if (config.incognito) return fail("incognito web views are not supported by this shell");
    if (config.data_directory) return fail("a per-window data directory is not supported by this shell");
    if (config.proxy_url) return fail("a per-window proxy is not supported by this shell");
    const std::string& id = setup.app_identifier;
    if (id.empty() || id.find_first_of("/\\:") != std::string::npos || id.starts_with('.'))
        return fail("the application identifier \"" + id + "\" cannot name a data folder");
    // The scheme is registered with the engine; the host is checked on every request.
    if (setup.local_origin.scheme.empty() || setup.local_origin.host.empty() ||
        setup.local_origin.scheme == bridge::kEndpointScheme)
        return fail("the local origin \"" + setup.local_origin.serialize() + "\" cannot be served");
    return {};
}

}  // namespace webshell
