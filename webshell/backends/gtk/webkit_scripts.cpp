#include "webkit_scripts.hpp"

namespace webshell::gtk {

std::string_view bridge_script() {
    // Everything the call path needs is taken before page script can replace it.
    // text/plain keeps the request simple: no CORS preflight per call.
    return R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__TOVARIN_INVOKE__")) return;
  const fetchFn = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const ArrayBufferType = ArrayBuffer;
  function decode(text) {
    if (text === "") return null;
    try { return parse(text); } catch (e) { return text; }
  }
  function invoke(key, args) {
    let url = "ipc://localhost/" + encode(String(key));
    let body;
    if (args instanceof ArrayBufferType || isView(args)) {
      url += "?raw";
      body = args;
    } else {
      body = stringify(args ?? {});
    }
    return fetchFn(url, { method: "POST", body: body, headers: { "Content-Type": "text/plain" } })
      .then(function (response) {
        return response.text().then(function (text) {
          const value = decode(text);
          if (response.status === 200) return value;
          throw value;
        });
      });
  }
  Object.defineProperty(window, "__TOVARIN_INVOKE__", {
    value: invoke, enumerable: false, configurable: false, writable: false
  });
})();
)JS";
}

std::string local_only(std::string_view script) {
    // location cannot be redefined by the page, so this tells the document's real
    // address; the engine's allow-list pattern does the same, this is the second lock.
    std::string out = "if (location.protocol === \"tovarin:\" && location.host === \"localhost\") {\n";
    out += script;
    out += "\n}\n";
    return out;
}

}  // namespace webshell::gtk
