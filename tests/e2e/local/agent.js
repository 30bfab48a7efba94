// Lets the end-to-end tests see and drive a page: it reports its load to the stand-in
// server and runs the scripts that the tests queue for this document.
(function () {
  "use strict";
  const SERVER = "http://127.0.0.1:47831";
  const doc = Math.random().toString(36).slice(2) + "-" + Date.now().toString(36);
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  function post(path, data) {
    // text/plain keeps the request simple (no preflight) from every origin.
    return fetch(SERVER + path, {
      method: "POST", body: JSON.stringify(data), headers: { "Content-Type": "text/plain" }
    });
  }

  function report(event, data) {
    return post("/report", Object.assign({
      event: event, doc: doc, href: location.href, top: window === window.top,
      visibility: document.visibilityState
    }, data || {}));
  }

  // Every outcome of a host call as data, so a refusal is a result and not a failure.
  function invoke(key, args) {
    if (typeof window.__TOVARIN_INVOKE__ !== "function")
      return Promise.resolve({ ok: false, error: "no invoke function in this page" });
    return window.__TOVARIN_INVOKE__(key, args).then(
      function (value) { return { ok: true, value: value === undefined ? null : value }; },
      function (error) { return { ok: false, error: error instanceof Error ? "Error: " + error.message : error }; });
  }

  async function serve() {
    for (;;) {
      let response;
      try {
        response = await fetch(SERVER + "/poll?doc=" + doc);
      } catch (e) {
        await new Promise(function (resolve) { setTimeout(resolve, 100); });
        continue;
      }
      if (response.status !== 200) continue;
      const command = await response.json();
      let out;
      try {
        const value = await new AsyncFunction(command.js)();
        out = { id: command.id, ok: true, value: value === undefined ? null : value };
      } catch (e) {
        out = { id: command.id, ok: false, error: String(e && e.message !== undefined ? e.message : e) };
      }
      await post("/result", out);
    }
  }

  window.agent = { doc: doc, report: report, invoke: invoke };
  document.addEventListener("visibilitychange", function () { report("visibility"); });
  window.addEventListener("load", function () {
    report("load", { cookie: document.cookie, stored: localStorage.getItem("tovarin-e2e") });
    // The second animation frame after load: the page has been painted at least once.
    requestAnimationFrame(function () { requestAnimationFrame(function () { report("painted"); }); });
    serve();
  });
})();
