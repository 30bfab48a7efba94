"""What the hosted (remote) page can reach through the call bridge: nothing."""

import json
import os
import unittest

from harness import WidgetTest, poll

REFUSED_KEYS = ["toggle_visibility", "plugin:window|hide", "plugin:autostart|enable",
                "toggle_always_on_top", "set_window_opacity", "plugin:opener|open_url"]


class HostedPageTest(WidgetTest):
    def setUp(self):
        super().setUp()
        self.start_at_page()

    def js(self, code):
        result = self.server.run_js(self.doc, code)
        self.assertTrue(result["ok"], result)
        return result["value"]

    def assert_untouched(self):
        self.desktop.ping(self.win)
        self.assertTrue(self.w.shown())
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(self.win))
        autostart = os.path.join(self.home, "config", "autostart")
        self.assertEqual(os.listdir(autostart) if os.path.isdir(autostart) else [], [],
                         "no start-at-login entry was written")

    def test_every_call_is_refused_with_the_key_it_sent(self):
        args = {"opacity": 0.5, "url": "https://example.invalid/"}
        for key in REFUSED_KEYS:
            with self.subTest(key=key):
                result = self.js(f"return agent.invoke({json.dumps(key)}, {json.dumps(args)})")
                self.assertEqual(result, {"ok": False, "error": f"Command {key} not allowed by ACL"})
        # Keys that need decoding reach the host exactly as sent.
        for key in ["toggle_visibility ", "plugin:window|set_title", "Toggle_Visibility", "a/b?c#d%25"]:
            with self.subTest(key=key):
                result = self.js(f"return agent.invoke({json.dumps(key)}, {{}})")
                self.assertEqual(result, {"ok": False, "error": f"Command {key} not allowed by ACL"})
        self.assert_untouched()

    def test_no_global_api_object_is_offered(self):
        names = self.js("return Object.getOwnPropertyNames(window)"
                        ".filter(n => /tovarin|invoke|^ipc|^__/i.test(n))")
        self.assertEqual(names, ["__TOVARIN_INVOKE__"])

    def test_every_call_settles_even_when_the_page_breaks_the_response_objects(self):
        outcomes = self.js("""
            const invoke = window.__TOVARIN_INVOKE__;
            const settle = (p) => Promise.race([
                p.then((v) => ["resolved", String(v)], (e) => ["rejected", String(e)]),
                new Promise((resolve) => setTimeout(() => resolve(["pending"]), 3000))]);
            const breakages = {
                "text throws": (proto) => { proto.text = function () { throw new TypeError("text replaced"); }; },
                "text gives no promise": (proto) => { proto.text = function () { return "plain"; }; },
                "status throws": (proto) => Object.defineProperty(proto, "status",
                    { get() { throw new TypeError("status replaced"); }, configurable: true }),
            };
            const out = {};
            for (const [name, apply] of Object.entries(breakages)) {
                const saved = Object.getOwnPropertyDescriptors(Response.prototype);
                apply(Response.prototype);
                try { out[name] = await settle(invoke("toggle_visibility", {})); }
                finally {
                    Object.defineProperty(Response.prototype, "text", saved.text);
                    Object.defineProperty(Response.prototype, "status", saved.status);
                }
            }
            out["restored"] = await settle(invoke("toggle_visibility", {}));
            return out;""")
        self.assertEqual(outcomes["text throws"], ["rejected", "TypeError: text replaced"])
        self.assertEqual(outcomes["text gives no promise"][0], "rejected")
        self.assertEqual(outcomes["status throws"], ["rejected", "TypeError: status replaced"])
        self.assertEqual(outcomes["restored"], ["rejected", "Command toggle_visibility not allowed by ACL"])
        self.assert_untouched()

    def test_a_page_that_forges_its_origin_gains_nothing(self):
        url = "ipc://localhost/toggle_visibility"
        attempts = {
            # Origin is a forbidden header: the engine drops or overrides it.
            "fetch with an Origin header": f"""
                const r = await fetch({json.dumps(url)}, {{method: "POST", body: "{{}}",
                    headers: {{"Content-Type": "text/plain", "Origin": "tovarin://localhost"}}}});
                return [r.status, await r.text()];""",
            "XMLHttpRequest with an Origin header": f"""
                return await new Promise((resolve) => {{
                    const x = new XMLHttpRequest();
                    x.open("POST", {json.dumps(url)});
                    try {{ x.setRequestHeader("Origin", "tovarin://localhost"); }} catch (e) {{}}
                    x.onload = () => resolve([x.status, x.responseText]);
                    x.onerror = () => resolve(["network error"]);
                    x.send("{{}}");
                }});""",
            "a GET instead of a POST": f"""
                try {{ const r = await fetch({json.dumps(url)}); return [r.status, await r.text()]; }}
                catch (e) {{ return ["network error"]; }}""",
            "a sandboxed frame whose origin is null": f"""
                return await new Promise((resolve) => {{
                    const f = document.createElement("iframe");
                    f.sandbox = "allow-scripts";
                    f.srcdoc = "<script>fetch('{url}', {{method:'POST', body:'{{}}',"
                        + "headers:{{'Content-Type':'text/plain'}}}}).then(r => r.text().then(t => "
                        + "parent.postMessage([r.status, t], '*')), () => parent.postMessage(['network error'], '*'))"
                        + "</" + "script>";
                    addEventListener("message", (e) => resolve(e.data), {{once: true}});
                    document.body.appendChild(f);
                }});""",
            "a form posted into a hidden frame": f"""
                const f = document.createElement("iframe");
                f.name = "sink";
                document.body.appendChild(f);
                const form = document.createElement("form");
                form.method = "POST"; form.action = {json.dumps(url)}; form.target = "sink";
                form.enctype = "text/plain";
                document.body.appendChild(form);
                // Done when the frame has its answer; a blocked navigation never loads.
                await Promise.race([new Promise((resolve) => {{ f.onload = resolve; form.submit(); }}),
                                    new Promise((resolve) => setTimeout(resolve, 3000))]);
                return ["submitted"];""",
        }
        for name, code in attempts.items():
            with self.subTest(attempt=name):
                outcome = self.js(code)
                if name == "a GET instead of a POST":
                    self.assertNotEqual(outcome[0], 200, outcome)
                elif len(outcome) == 2:
                    # Judged by the Origin the engine itself sent: the page's own.
                    self.assertEqual(outcome, [400, '"Command toggle_visibility not allowed by ACL"'])
                self.assert_untouched()
        poll(lambda: self.server.run_js(self.doc, "return 1")["ok"], "the page to still answer")
        self.assert_untouched()


if __name__ == "__main__":
    unittest.main()
