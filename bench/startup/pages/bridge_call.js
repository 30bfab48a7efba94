// The call and report functions of the bench pages.
"use strict";
// A call's request made by hand: a POST to the call endpoint with a text/plain body, the
// reply read as text.
function byHand(key, args) {
  return fetch("ipc://localhost/" + encodeURIComponent(key), {
    method: "POST", body: JSON.stringify(args), headers: { "Content-Type": "text/plain" }
  }).then(function (r) { return r.text(); });
}
// The widget's invoke function where there is one (a refusal read as its value); otherwise
// the same request by hand.
const call = window.__TOVARIN_INVOKE__
  ? function (key, args) { return window.__TOVARIN_INVOKE__(key, args).catch(function (e) { return e; }); }
  : byHand;
function report(event, data) {
  return fetch("/report", { method: "POST", headers: { "Content-Type": "text/plain" },
                            body: JSON.stringify(Object.assign({ event: event }, data || {})) });
}
