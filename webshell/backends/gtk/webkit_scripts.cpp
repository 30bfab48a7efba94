// The call bridge's page script with this engine's transport: a fetch POST to the call endpoint.
#include "webkit_scripts.hpp"

#include "webkit_ipc_scheme.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk {

std::string bridge_script(std::string_view invoke_name) {
    // The engine sets the Origin header, which tells the host who calls. text/plain
    // keeps the request simple: no CORS preflight per call.
    std::string transport = R"JS((function () {
  const fetchFn = window.fetch.bind(window);
  return function (path, body) {
    return fetchFn(")JS";
    transport += kIpcEndpoint;
    transport += R"JS(" + path, { method: "POST", body: body, headers: { "Content-Type": "text/plain" } })
      .then(function (response) {
        return response.text().then(function (text) { return { ok: response.status === 200, text: text }; });
      });
  };
})())JS";
    return bridge::page_script(invoke_name, transport);
}

}  // namespace webshell::gtk
