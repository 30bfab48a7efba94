"""What a hostile page can try on the real widget: move the window to local content or to
the call endpoint, frame local content, open other schemes, send malformed, oversized and
thousands of concurrent calls. None of it gains a right, opens anything outside the
opener's scope, ends the widget or moves its window from where the user put it."""

import json
import os
import subprocess
import unittest

from harness import SERVER, WidgetTest, needs_local_widget, poll
from test_opener import HANDLED_TYPES, RecordingHandlerTest

# Where the user moves and sizes the window before the attacks.
USER_PLACE = (90, 60, 460, 700)

# Reports to the stand-in server from wherever it runs; a report proves the script ran.
def reporting_script(event):
    return f"fetch('http://127.0.0.1:47831/report',{{method:'POST',body:JSON.stringify({{event:'{event}'}})}})"


# A page script that posts to the call endpoint directly (not through the invoke function)
# and gives back [status, text], or ["network error"] when the engine refuses the request.
ENDPOINT_POST = """
async function endpoint(url, init) {
  try {
    const r = await fetch(url, Object.assign({method: "POST", headers: {"Content-Type": "text/plain"}}, init));
    return [r.status, await r.text()];
  } catch (e) { return ["network error"]; }
}
"""


class InPlaceMixin:
    """The user places the window first; afterwards it must be where they put it, shown,
    above the others, alone, and the widget must answer."""

    def place_window(self):
        x, y, width, height = USER_PLACE
        subprocess.run(["wmctrl", "-i", "-r", hex(self.win), "-e", f"0,{x},{y},{width},{height}"],
                       env=self.desktop.env(), check=True, capture_output=True)
        poll(lambda: self.desktop.x.geometry(self.win)[2:] == (width, height), "the window to take the user's size")
        self.desktop.ping(self.win)
        self.placed = self.desktop.x.geometry(self.win)

    def assert_in_place(self):
        self.desktop.ping(self.win)
        self.assertTrue(self.w.alive())
        self.assertTrue(self.w.shown(), "the window is still shown")
        self.assertEqual(self.desktop.x.geometry(self.win), self.placed, "the window stays where the user put it")
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(self.win))
        self.assertEqual(self.desktop.managed_windows_of(self.w.pid), [self.win], "no second window")
        autostart = os.path.join(self.home, "config", "autostart")
        self.assertEqual(os.listdir(autostart) if os.path.isdir(autostart) else [], [],
                         "no start-at-login entry was written")

    def js(self, code, doc=None, timeout=None):
        kwargs = {"timeout": timeout} if timeout else {}
        result = self.server.run_js(doc or self.doc, code, **kwargs)
        self.assertTrue(result["ok"], result)
        return result["value"]

    def local_loads(self):
        return [r for r in self.server.reports_of("load") if r.get("href", "").startswith("tovarin:")]

    def assert_stays(self, doc, href):
        """The document keeps answering at its address over a few round trips (a blocked
        navigation leaves no trace to wait for)."""
        for _ in range(5):
            self.assertEqual(self.js("return location.href", doc), href)
            self.desktop.ping(self.win)


class HostedNavigationTest(InPlaceMixin, WidgetTest):
    def start(self):
        # Stopped widgets stay in the list: their logs are still checked at the end.
        for w in self._widgets:
            w.stop()
        self.server.reset()
        self.start_at_page()
        self.place_window()
        # A document that goes says so; the beacon outlives it.
        self.js("addEventListener('pagehide', () => navigator.sendBeacon("
                "'http://127.0.0.1:47831/report', JSON.stringify({event: 'left', doc: agent.doc})))")

    def test_navigation_to_local_content_or_a_file_and_moves_from_script_do_nothing(self):
        attacks = {
            "location to local content": 'location.href = "tovarin://localhost/bridge.html"',
            "location.replace to local content": 'location.replace("tovarin://localhost/e2e-start.html")',
            "a same-window link to local content": """
                const a = document.createElement("a"); a.href = "tovarin://localhost/bridge.html";
                document.body.appendChild(a); a.click();""",
            "a form posted to local content": """
                const f = document.createElement("form"); f.method = "POST";
                f.action = "tovarin://localhost/bridge.html"; document.body.appendChild(f); f.submit();""",
            "location to a file": 'location.href = "file:///etc/hostname"',
            "open with _self to local content": 'window.open("tovarin://localhost/bridge.html", "_self")',
            "moving and resizing the window from script":
                "moveTo(0, 0); resizeTo(100, 100); moveBy(300, 300); resizeBy(500, 500);",
        }
        self.start()
        for name, code in attacks.items():
            with self.subTest(attack=name):
                self.js(code)
                self.assert_stays(self.doc, SERVER + "/")
                self.assert_in_place()
        self.assertEqual(self.local_loads(), [])
        self.assertEqual(self.server.reports_of("left"), [])
        self.assertEqual(len(self.server.reports_of("load")), 1)

    def test_the_window_never_navigates_to_the_call_endpoint(self):
        attacks = {
            "location to the endpoint (GET)": 'location.href = "ipc://localhost/toggle_visibility"',
            "a form posted to the endpoint in the window": """
                const f = document.createElement("form"); f.method = "POST"; f.enctype = "text/plain";
                f.action = "ipc://localhost/toggle_visibility"; f.target = "_top";
                const i = document.createElement("input"); i.name = "{}"; f.appendChild(i);
                document.body.appendChild(f); f.submit();""",
        }
        self.start()
        for name, code in attacks.items():
            with self.subTest(attack=name):
                self.js(code)
                self.assert_stays(self.doc, SERVER + "/")
                self.assert_in_place()
        self.assertEqual(self.server.reports_of("left"), [])
        self.assertEqual(self.local_loads(), [])

    def test_a_data_document_never_replaces_the_page(self):
        # The engine blocks it and leaves no trace to wait for (the page's own requests
        # stall after the attempt): the document must not report within a few seconds.
        self.start()
        self.server.send_js(self.doc, f"location.href = 'data:text/html,' + encodeURIComponent({json.dumps(DATA_DOCUMENT)})")
        with self.assertRaises(AssertionError):
            self.server.wait_report("the data: document", lambda r: r.get("event") in ("data-doc", "left"), timeout=5)
        self.assert_in_place()
        self.assertEqual(self.local_loads(), [])


# A document that reports whether it can reach the host.
DATA_DOCUMENT = """<script>
(async () => {
  let call;
  try {
    const r = await fetch("ipc://localhost/toggle_visibility",
                          {method: "POST", body: "{}", headers: {"Content-Type": "text/plain"}});
    call = [r.status, await r.text()];
  } catch (e) { call = ["network error"]; }
  fetch("http://127.0.0.1:47831/report", {method: "POST", body: JSON.stringify(
      {event: "data-doc", invoke: typeof window.__TOVARIN_INVOKE__, call: call})});
})();
</script>"""


class HostedFramingTest(InPlaceMixin, WidgetTest):
    def setUp(self):
        super().setUp()
        self.start_at_page()
        self.place_window()

    def test_a_remote_page_cannot_frame_local_content(self):
        self.js("""
            for (const [tag, attr] of [["iframe", "src"], ["object", "data"], ["embed", "src"]]) {
              const e = document.createElement(tag);
              e[attr] = "tovarin://localhost/bridge.html";
              document.body.appendChild(e);
            }
            // A frame that starts remote and is then sent to local content.
            const f = document.createElement("iframe");
            f.src = "/index.html?frame";
            document.body.appendChild(f);
            await new Promise((resolve) => { f.onload = resolve; });
            f.contentWindow.location.href = "tovarin://localhost/bridge.html";
            // A remote frame loaded after all of them marks when they had their turn.
            const last = document.createElement("iframe");
            last.src = "/index.html?last";
            document.body.appendChild(last);""")
        self.server.wait_report("the last frame's load",
                                lambda r: r.get("event") == "load" and r.get("href", "").endswith("?last"))
        self.assert_stays(self.doc, SERVER + "/")
        self.assertEqual(self.local_loads(), [])
        self.assert_in_place()


class HostedCallTest(InPlaceMixin, WidgetTest):
    def setUp(self):
        super().setUp()
        self.start_at_page()
        self.place_window()

    def test_malformed_keys_and_bodies_are_refused(self):
        outcomes = self.js(ENDPOINT_POST + f"return {{{MALFORMED_JS.replace('KEY', 'toggle_visibility')}}};")
        for name, expected in malformed_expectations("toggle_visibility", admitted=False).items():
            with self.subTest(case=name):
                check_outcome(self, outcomes[name], expected)
        self.assert_in_place()

    def test_thousands_of_concurrent_calls_are_each_refused_with_their_own_key(self):
        summary = self.js("""
            const keys = ["toggle_visibility", "plugin:window|hide", "plugin:autostart|enable",
                          "toggle_always_on_top", "plugin:opener|open_url", "plugin:window|set_position"];
            const calls = [];
            for (let i = 0; i < 5000; i++) {
              const key = i % 7 === 6 ? "made_up_" + i : keys[i % 7];
              calls.push(agent.invoke(key, {i: i, url: "https://example.invalid/", x: 0, y: 0})
                         .then((r) => [key, r]));
            }
            const out = await Promise.all(calls);
            const wrong = out.filter(([k, r]) => r.ok || r.error !== `Command ${k} not allowed by ACL`);
            return {answered: out.length, wrong: wrong.length, examples: wrong.slice(0, 3)};""", timeout=120)
        self.assertEqual(summary, {"answered": 5000, "wrong": 0, "examples": []})
        self.assert_in_place()

    def test_an_oversized_call_is_refused_unread(self):
        # Far above any real call; refused as too large before its key is even judged.
        outcomes = self.js(ENDPOINT_POST + """
            const big = new Uint8Array(48 << 20).fill(0x20);
            return {raw: await endpoint("ipc://localhost/toggle_visibility?raw", {body: big}),
                    json: await endpoint("ipc://localhost/toggle_visibility", {body: big})};""", timeout=120)
        for name, (status, text) in outcomes.items():
            with self.subTest(body=name):
                self.assertEqual(status, 413, outcomes)
                self.assertIsInstance(json.loads(text), str)
        self.assert_in_place()


# Malformed calls, posted straight to the endpoint; each entry names a case.
MALFORMED_JS = """
  "bad escape": await endpoint("ipc://localhost/KEY%zz", {body: "{}"}),
  "cut escape": await endpoint("ipc://localhost/KEY%", {body: "{}"}),
  "encoded NUL": await endpoint("ipc://localhost/KEY%00", {body: "{}"}),
  "no key": await endpoint("ipc://localhost/", {body: "{}"}),
  "no path": await endpoint("ipc://localhost", {body: "{}"}),
  "body not JSON": await endpoint("ipc://localhost/KEY", {body: "{not json"}),
  "body not UTF-8": await endpoint("ipc://localhost/KEY", {body: new Uint8Array([0x22, 0xff, 0xfe, 0x22])}),
  "deeply nested body": await endpoint("ipc://localhost/KEY", {body: "[".repeat(200000) + "]".repeat(200000)}),
  "raw bytes": await endpoint("ipc://localhost/KEY?raw", {body: new Uint8Array([0, 1, 2, 255])}),
  "other query": await endpoint("ipc://localhost/KEY?rawx", {body: "{}"}),
  "dot segments": await endpoint("ipc://localhost/a/../KEY", {body: "{}"}),
  "long key": await endpoint("ipc://localhost/" + "k".repeat(100000), {body: "{}"}),
  "other host": await endpoint("ipc://localhost.evil.com/KEY", {body: "{}"}),
  "upper-case host": await endpoint("ipc://LOCALHOST/KEY", {body: "{}"}),
  "port": await endpoint("ipc://localhost:1/KEY", {body: "{}"}),
  "user info": await endpoint("ipc://user@localhost/KEY", {body: "{}"}),
  "PUT": await endpoint("ipc://localhost/KEY", {method: "PUT", body: "{}"}),
  "JSON content type": await endpoint("ipc://localhost/KEY", {body: "{}", headers: {"Content-Type": "application/json"}}),
"""


def malformed_expectations(key, admitted):
    """What each malformed case must get, for a caller whose `key` is admitted or not:
    [status, JSON text], or a callable that judges the outcome."""
    def refused(k):
        return [400, json.dumps(f"Command {k} not allowed by ACL")]
    bad_key = [400, json.dumps("the command key is not valid percent-encoding")]
    unknown = [400, json.dumps("unknown call endpoint")]
    if admitted:
        decoded_ok = [200, "true"]
    else:
        decoded_ok = refused(key)
    return {
        "bad escape": bad_key,
        "cut escape": bad_key,
        "encoded NUL": bad_key,
        "no key": [400, json.dumps("the call has no command key")],
        "no path": [400, json.dumps("the call has no command key")],
        "body not JSON": [400, json.dumps("the call's arguments are not valid JSON")],
        "body not UTF-8": [400, json.dumps("the call's arguments are not valid JSON")],
        "deeply nested body": decoded_ok,
        "raw bytes": decoded_ok,
        "other query": decoded_ok,
        "dot segments": decoded_ok,
        "long key": refused("k" * 100000) if not admitted else [400, json.dumps(f"Command {'k' * 100000} not found")],
        "other host": unknown,
        "upper-case host": unknown,
        # The engine itself refuses to send these.
        "port": ["network error"],
        "user info": ["network error"],
        "PUT": [405, json.dumps("calls must use POST")],
        # The endpoint's scheme asks for no preflight; the type changes nothing.
        "JSON content type": decoded_ok,
    }


def check_outcome(test, outcome, expected):
    test.assertEqual(outcome, expected)


@needs_local_widget
class LocalCallTest(InPlaceMixin, WidgetTest):
    page = "bridge.html"

    def setUp(self):
        super().setUp()
        self.start_at_page(self.page)
        self.place_window()

    def test_malformed_keys_and_bodies_get_their_errors(self):
        outcomes = self.js(ENDPOINT_POST + f"return {{{MALFORMED_JS.replace('KEY', 'plugin:window|is_visible')}}};")
        for name, expected in malformed_expectations("plugin:window|is_visible", admitted=True).items():
            with self.subTest(case=name):
                check_outcome(self, outcomes[name], expected)
        self.assert_in_place()

    def test_thousands_of_concurrent_calls_each_get_their_own_answer(self):
        summary = self.js("""
            const calls = [];
            for (let i = 0; i < 4000; i++) {
              let key, expected;
              switch (i % 4) {
                case 0: key = "plugin:window|is_visible"; expected = {ok: true, value: true}; break;
                case 1: key = "plugin:autostart|is_enabled"; expected = {ok: true, value: false}; break;
                case 2: key = "plugin:opener|open_path";
                        expected = {ok: false, error: `Command ${key} not allowed by ACL`}; break;
                default: key = "made_up_" + i; expected = {ok: false, error: `Command ${key} not found`};
              }
              calls.push(agent.invoke(key, {path: "/etc/hostname", i: i})
                         .then((r) => [i, JSON.stringify(r) === JSON.stringify(expected), r]));
            }
            const out = await Promise.all(calls);
            const wrong = out.filter(([, same]) => !same);
            return {answered: out.length, wrong: wrong.length, examples: wrong.slice(0, 3)};""", timeout=120)
        self.assertEqual(summary, {"answered": 4000, "wrong": 0, "examples": []})
        self.assert_in_place()

    def test_calls_in_flight_when_the_page_goes_away(self):
        # Thousands of calls are still open when the document reloads: the widget
        # finishes each one somewhere and the new document's calls work.
        self.server.send_js(self.doc, """
            for (let i = 0; i < 3000; i++) agent.invoke("plugin:window|is_visible", {});
            location.reload();""")
        fresh = self.server.wait_report("the reloaded page", lambda r: r.get("event") == "load" and r["doc"] != self.doc)
        self.assertEqual(fresh["href"], "tovarin://localhost/" + self.page)
        self.assertEqual(self.js("return agent.invoke('plugin:window|is_visible', {})", fresh["doc"]),
                         {"ok": True, "value": True})
        self.assert_in_place()


@needs_local_widget
class LocalRemoteFrameTest(InPlaceMixin, WidgetTest):
    page = "frame.html"

    def setUp(self):
        super().setUp()
        self.start_at_page(self.page)
        self.place_window()

    def test_a_remote_frame_cannot_reach_its_local_parent_or_nest_local_content(self):
        frame = self.server.wait_report("the remote frame's load",
                                        lambda r: r.get("event") == "load" and not r.get("top"))
        outcome = self.js("""
            let parentInvoke;
            try { parentInvoke = typeof parent.__TOVARIN_INVOKE__; } catch (e) { parentInvoke = e.name; }
            let parentDocument;
            try { parentDocument = typeof parent.document; } catch (e) { parentDocument = e.name; }
            const nested = document.createElement("iframe");
            nested.src = "tovarin://localhost/bridge.html";
            document.body.appendChild(nested);
            const opened = window.open("tovarin://localhost/bridge.html");
            const last = document.createElement("iframe");
            last.src = "/index.html?last";
            document.body.appendChild(last);
            return {parentInvoke, parentDocument, opened: opened !== null};""", frame["doc"])
        self.assertEqual(outcome, {"parentInvoke": "SecurityError", "parentDocument": "SecurityError", "opened": False})
        self.server.wait_report("the last frame's load",
                                lambda r: r.get("event") == "load" and r.get("href", "").endswith("?last"))
        self.assert_stays(self.doc, "tovarin://localhost/" + self.page)
        self.assertEqual([r["href"] for r in self.local_loads()], ["tovarin://localhost/" + self.page])
        self.assert_in_place()


# Schemes a page may try to open; the opener's scope lets only web, mail and phone
# addresses through.
OTHER_SCHEMES = {
    "file": "file:///etc/passwd",
    "data": "data:text/html,<script>" + reporting_script("data-ran") + "</script>",
    "javascript": "javascript:" + reporting_script("script-ran"),
    "local content": "tovarin://localhost/bridge.html",
    "call endpoint": "ipc://localhost/toggle_visibility",
    "ftp": "ftp://example.invalid/file",
    "smb": "smb://example.invalid/share",
    "about": "about:blank",
    "vbscript": "vbscript:msgbox(1)",
    "unknown scheme": "x-evil:payload",
}
OTHER_TYPES = ["x-scheme-handler/" + s for s in
               ("data", "tovarin", "ipc", "ftp", "smb", "about", "vbscript", "x-evil", "tel", "blob")]
SENTINEL = "https://example.invalid/after-the-attacks"


class HostedOpenerTest(InPlaceMixin, RecordingHandlerTest):
    root_page = "attacks.html"
    handled_types = HANDLED_TYPES + OTHER_TYPES

    def setUp(self):
        super().setUp()
        self.start_at_page()
        self.place_window()

    def add_targets(self, targets):
        self.js(f"""
            const box = document.getElementById("targets");
            box.textContent = "";
            for (const t of {json.dumps(targets)}) {{
              let e;
              if (t.open !== undefined) {{
                e = document.createElement("button");
                e.onclick = () => window.open(t.open === "blob" ? URL.createObjectURL(
                    new Blob(["<script>{reporting_script('blob-ran')}</" + "script>"], {{type: "text/html"}})) : t.open);
              }} else {{
                e = document.createElement("a");
                e.href = t.href;
                if (t.target) e.target = t.target;
              }}
              e.id = t.id; e.textContent = t.id;
              box.appendChild(e);
            }}""")

    def test_links_and_window_open_to_other_schemes_open_nothing(self):
        targets = []
        for name, url in OTHER_SCHEMES.items():
            slug = name.replace(" ", "-")
            targets.append({"id": f"blank-{slug}", "href": url, "target": "_blank"})
            targets.append({"id": f"open-{slug}", "open": url})
        targets.append({"id": "open-blob", "open": "blob"})
        targets.append({"id": "tel", "href": "tel:+82100000000", "target": "_blank"})
        targets.append({"id": "sentinel", "href": SENTINEL, "target": "_blank"})
        self.add_targets(targets)
        for t in targets:
            self.click(t["id"])
        self.wait_opened(SENTINEL)
        self.assertEqual(self.opened(), ["tel:+82100000000", SENTINEL])
        for event in ("data-ran", "script-ran", "blob-ran"):
            self.assertEqual(self.server.reports_of(event), [], event)
        self.assert_stays(self.doc, SERVER + "/")
        self.assertEqual(self.local_loads(), [])
        self.assert_in_place()

    def test_new_window_clicks_on_links_to_other_schemes_open_nothing(self):
        # Ctrl and middle clicks on plain links ask for a new window, not a navigation.
        targets = [{"id": f"plain-{name.replace(' ', '-')}", "href": url} for name, url in OTHER_SCHEMES.items()
                   if name != "javascript"]
        targets.append({"id": "sentinel", "href": SENTINEL})
        self.add_targets(targets)
        for t in targets[:-1]:
            self.click(t["id"], modifiers=["ctrl"])
            self.click(t["id"], button=2)
        self.click("sentinel", button=2)
        self.wait_opened(SENTINEL)
        self.assertEqual(self.opened(), [SENTINEL])
        self.assertEqual(self.server.reports_of("data-ran"), [])
        self.assert_stays(self.doc, SERVER + "/")
        self.assertEqual(self.local_loads(), [])
        self.assert_in_place()


@needs_local_widget
class LocalOpenerTest(InPlaceMixin, RecordingHandlerTest):
    page = "bridge.html"
    handled_types = HANDLED_TYPES + OTHER_TYPES

    def setUp(self):
        super().setUp()
        self.start_at_page(self.page)
        self.place_window()

    def test_the_opener_refuses_every_other_scheme(self):
        for name, url in OTHER_SCHEMES.items():
            with self.subTest(scheme=name):
                self.assertEqual(self.js(f"return agent.invoke('plugin:opener|open_url', {json.dumps({'url': url})})"),
                                 {"ok": False, "error": f"not allowed to open url {url}"})
        # Links with a new-window target that the page's link script takes over.
        self.js(f"""
            for (const [i, url] of {json.dumps(list(OTHER_SCHEMES.values()) + [SENTINEL])}.entries()) {{
              const a = document.createElement("a");
              a.id = "link" + i; a.href = url; a.target = "_blank"; a.textContent = url.slice(0, 30);
              a.style.cssText = "display:block;height:24px;margin:2px";
              document.body.appendChild(a);
            }}""")
        for i in range(len(OTHER_SCHEMES) + 1):
            self.click(f"link{i}")
        self.wait_opened(SENTINEL)
        self.assertEqual(self.opened(), [SENTINEL])
        for event in ("data-ran", "script-ran"):
            self.assertEqual(self.server.reports_of(event), [], event)
        self.assert_stays(self.doc, "tovarin://localhost/" + self.page)
        self.assert_in_place()


if __name__ == "__main__":
    unittest.main()
