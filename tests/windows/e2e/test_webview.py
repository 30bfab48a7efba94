"""The widget's web view under Wine: the real tovarin-widget.exe and the real loader DLL
drive the recording stand-in engine, which raises the events each test scripts
(resource requests, navigations, new-window requests) and records how the widget
answered: start-up settings, the asset scheme, the call endpoint's permission decision,
navigation and new-window policy, and the hidden window's web view."""

import base64
import html
import json
import os
import subprocess
import unittest
import urllib.parse

from harness import START_TIMEOUT, TITLE, SessionTest, poll

APP_URL = os.environ["TOVARIN_APP_URL"]
APP_ORIGIN = urllib.parse.urlsplit(APP_URL).scheme + "://" + urllib.parse.urlsplit(APP_URL).netloc
LOCAL = "tovarin://localhost"
IDENTIFIER = "com.dravenko.tovarin.widget"
NOT_ALLOWED = "Command toggle_visibility not allowed by ACL"


def dist_page(name):
    """A page of dist/ as the build embeds it: the hosted address filled in."""
    with open(os.path.join(os.environ["TOVARIN_DIST_DIR"], name), encoding="utf-8") as f:
        page = f.read()
    host = urllib.parse.urlsplit(APP_URL).netloc
    return page.replace("{{APP_URL}}", html.escape(APP_URL)).replace("{{APP_HOST}}", html.escape(host)).encode()


def call(key, origin, id, body="{}", method="POST"):
    """A call as the page's bridge script sends it: a POST of the JSON arguments to the
    call endpoint, with the Origin the engine sets (None: no Origin header)."""
    headers = {"Content-Type": "text/plain;charset=UTF-8"}
    if origin is not None:
        headers["Origin"] = origin
    return {"type": "resource", "uri": "ipc://localhost/" + urllib.parse.quote(key, safe=""), "method": method,
            "headers": headers, "body": body, "context": "fetch", "id": id}


def asset(path, id, method="GET", context="document"):
    """A request for local content; the top document is the hosted page, under which
    only documents may load it (a navigation the rules let through)."""
    return {"type": "resource", "uri": LOCAL + path, "method": method, "context": context, "id": id}


def headers_of(result):
    """Response headers by lower-case name; a name sent twice is a fault."""
    names = [n.lower() for n, _ in result["headers"]]
    assert len(names) == len(set(names)), f"a header sent twice: {result['headers']}"
    return {n.lower(): v for n, v in result["headers"]}


def body_of(result):
    return base64.b64decode(result["body_base64"])


def last_put(log, name):
    values = [line["value"] for line in log if line.get("call") == name]
    return values[-1] if values else None


class WebViewTest(SessionTest):

    def start(self, script, **kw):
        """Starts the widget with the script; returns the record once the script is done."""
        self.w = self.s.start_widget(script=script, **kw)
        self.s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        return self.s.wait_standin("the scripted events to finish", lambda line: line.get("script") == "done")

    def results(self, log):
        out = {line["id"]: line for line in log if line.get("event") == "resource" and "id" in line}
        self.assertEqual([line for line in log if line.get("event") == "deferral_completed_again"], [],
                         "every call is answered once")
        return out

    def assertSound(self, log):
        """No call the widget relies on is missing from the engine, and every call came
        from the UI thread."""
        self.assertEqual(self.s.unimplemented_calls(log), [])
        self.assertEqual([line for line in log if line.get("off_ui_thread")], [])

    def quit(self):
        self.s.first_menu(self.s.one_tray_icon())
        self.s.choose(3)  # 종료
        self.assertEqual(self.w.wait_exit(), 0, self.w.log())


class StartTest(WebViewTest):

    def local_app_data(self):
        r = subprocess.run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"], env=self.s.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=START_TIMEOUT)
        return r.stdout.decode().strip()

    def test_start_configures_the_engine_and_the_hidden_window_lowers_it(self):
        s = self.s
        log = self.start([])

        created = next(line for line in log if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal")
        folder = created["user_data_folder"]
        self.assertTrue(folder.lower().startswith(self.local_app_data().lower() + "\\"), folder)
        # The engine makes its EBWebView folder inside the one it is given.
        self.assertTrue(folder.endswith(f"\\{IDENTIFIER}"), folder)
        schemes = {r["name"]: r for r in created["schemes"]}
        self.assertEqual(schemes, {
            "tovarin": {"name": "tovarin", "treat_as_secure": True, "has_authority": True, "allowed_origins": ["tovarin://localhost"]},
            "ipc": {"name": "ipc", "treat_as_secure": True, "has_authority": True, "allowed_origins": ["*"]}})

        navigations = [line["uri"] for line in log if line.get("call") == "Navigate"]
        self.assertEqual(navigations, [APP_URL])
        for setting in ("put_AreDevToolsEnabled", "put_IsStatusBarEnabled", "put_IsZoomControlEnabled"):
            with self.subTest(setting):
                self.assertIs(last_put(log, setting), False)
        scripts = [line["script"] for line in log if line.get("call") == "AddScriptToExecuteOnDocumentCreated"]
        self.assertTrue(any("__TOVARIN_INVOKE__" in t and "ipc://localhost/" in t for t in scripts),
                        "the bridge script is added to every document")
        self.assertLess(max(i for i, line in enumerate(log) if line.get("call") == "AddScriptToExecuteOnDocumentCreated"),
                        next(i for i, line in enumerate(log) if line.get("call") == "Navigate"),
                        "the scripts are in place before the first navigation")
        filters = {(line["uri"], line["context"], line.get("source_kinds", 1)) for line in log
                   if line.get("call", "").startswith("AddWebResourceRequestedFilter")}
        self.assertEqual(filters, {("tovarin://localhost/*", "all", 1), ("ipc://localhost/*", "all", 1)})

        # The web view fills the client area.
        client = s.state()["client"]
        poll(lambda: last_put(s.standin_log(), "put_Bounds") == [0, 0, *client],
             f"the web view's bounds to be the client area {client}")
        # Resized by the user: the web view follows.
        s.xdotool("search", "--name", TITLE, "windowsize", "%@", client[0] + 60, client[1] - 100)
        resized = s.wait_state("the window to take the new size",
                               lambda st: st["found"] and st["client"] != client)["client"]
        poll(lambda: last_put(s.standin_log(), "put_Bounds") == [0, 0, *resized],
             f"the web view's bounds to follow the client area to {resized}")
        self.assertSound(log)

        # Hidden from the tray: the web view is hidden, then its memory target lowered;
        # shown: the target raised, then the view shown, and shown again once on screen.
        icon = s.one_tray_icon()
        s.first_menu(icon)
        seen = len(s.standin_log())
        s.choose(1)  # 표시 / 숨김
        s.wait_state("show/hide to hide the window", lambda st: st["found"] and not st["visible"] and not st["menu"])
        changes = lambda: [(line["call"], line["value"]) for line in s.standin_log()[seen:]
                           if line.get("call") in ("put_IsVisible", "put_MemoryUsageTargetLevel")]
        poll(lambda: len(changes()) >= 2, "the hidden window's web view to be told")
        self.assertEqual(changes(), [("put_IsVisible", False), ("put_MemoryUsageTargetLevel", "low")])
        seen = len(s.standin_log())
        s.choose(1)
        s.wait_state("show/hide to show the window", lambda st: st["found"] and st["visible"] and not st["menu"])
        # Once the window is on the screen, the view is shown again: a web view made or
        # left hidden may otherwise stay blank.
        poll(lambda: len(changes()) >= 3, "the shown window's web view to be told")
        self.assertEqual(changes(), [("put_MemoryUsageTargetLevel", "normal"), ("put_IsVisible", True),
                                     ("put_IsVisible", True)])
        self.assertSound(s.standin_log())
        self.quit()


class AssetTest(WebViewTest):

    def test_assets_are_served_exactly_from_the_table(self):
        near_misses = ["/missing.html", "/index.htm", "/index.html/", "/INDEX.HTML", "//index.html", "/index.html%00"]
        log = self.start([asset("/index.html", "index"), asset("/", "root"), asset("/index.html?v=1", "query"),
                          asset("/index.html", "head", "HEAD"),
                          *[asset(p, p) for p in near_misses],
                          asset("/index.html", "post", "POST"), asset("/index.html", "put", "PUT"),
                          # The remote page itself cannot pull local content in.
                          *[asset("/index.html", c, context=c) for c in ("fetch", "image", "script")]])
        r = self.results(log)
        index = dist_page("index.html")
        for id in ("index", "root", "query"):  # a query is no part of the key
            with self.subTest(id):
                self.assertEqual(r[id]["result"], "answered", r[id])
                self.assertEqual(r[id]["status"], 200)
                h = headers_of(r[id])
                self.assertTrue(h["content-type"].startswith("text/html"), h)
                self.assertEqual(h["x-content-type-options"], "nosniff")
                self.assertEqual(body_of(r[id]), index)
        self.assertEqual(r["head"]["status"], 200)
        for path in near_misses + ["fetch", "image", "script"]:
            with self.subTest(path):
                self.assertEqual((r[path]["result"], r[path]["status"]), ("answered", 404), r[path])
                self.assertEqual(headers_of(r[path])["x-content-type-options"], "nosniff")
        for id in ("post", "put"):
            with self.subTest(id):
                self.assertEqual((r[id]["result"], r[id]["status"]), ("answered", 405), r[id])
                self.assertEqual(headers_of(r[id])["x-content-type-options"], "nosniff")
        self.assertSound(log)
        self.quit()

    def test_an_engine_without_source_kinds_gets_the_older_filters(self):
        log = self.start([asset("/index.html", "index")], env={"WEBVIEW_STANDIN_WEBVIEW_VERSION": "21"})
        filters = [(line["call"], line["uri"], line["context"]) for line in log
                   if line.get("call", "").startswith("AddWebResourceRequestedFilter")]
        self.assertEqual(sorted(filters), [("AddWebResourceRequestedFilter", "ipc://localhost/*", "all"),
                                           ("AddWebResourceRequestedFilter", "tovarin://localhost/*", "all")])
        index = self.results(log)["index"]
        self.assertEqual((index["status"], body_of(index)), (200, dist_page("index.html")))
        self.assertSound(log)
        self.quit()


class CallTest(WebViewTest):

    def assertRefused(self, result, origin):
        self.assertEqual(result["result"], "answered", result)
        self.assertTrue(400 <= result["status"] < 500, result)
        h = headers_of(result)
        self.assertEqual(h["content-type"], "application/json")
        if origin is None:
            self.assertNotIn("access-control-allow-origin", h)
        else:
            self.assertEqual(h["access-control-allow-origin"], origin)
        self.assertIsInstance(json.loads(body_of(result)), str, "a refusal's body is a JSON string")

    def test_calls_get_the_permission_decision_and_one_answer_each(self):
        s = self.s
        look_alikes = ["tovarin://localhost.evil", "https://localhost", "tovarin://LOCALHOST:1", "tovarin://localhost:1",
                       "tovarin://evil", "http://localhost"]
        script = [call("plugin:app|version", LOCAL, "version"),
                  call("toggle_visibility", APP_ORIGIN, "hosted"),
                  call("plugin:app|version", APP_ORIGIN, "hosted version"),
                  call("toggle_visibility", None, "no origin"),
                  *[call("toggle_visibility", o, o) for o in look_alikes],
                  call("plugin:app|version", LOCAL, "get", method="GET"),
                  # What the runtime may or may not send: a call whose body it did not
                  # hand over, a preflight, a page's POST to its own scheme.
                  {**call("plugin:app|version", LOCAL, "no body", body=""),
                   "uri": "ipc://localhost/plugin%3Aapp%7Cversion?raw"},
                  {**call("plugin:app|version", APP_ORIGIN, "preflight", body="", method="OPTIONS"),
                   "headers": {"Origin": APP_ORIGIN, "Access-Control-Request-Method": "POST"}},
                  {**asset("/index.html", "own scheme", method="POST", context="fetch"), "headers": {"Origin": LOCAL}},
                  call("toggle_visibility", LOCAL, "local toggle")]
        self.w = s.start_widget(script=script)
        s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        log = s.wait_standin("the scripted events to finish", lambda line: line.get("script") == "done")
        r = self.results(log)
        self.assertEqual({id: line["result"] for id, line in r.items()}, {id: "answered" for id in r})

        version = r["version"]
        self.assertEqual(version["status"], 200, version)
        self.assertEqual(json.loads(body_of(version)), "0.1.0")
        h = headers_of(version)
        self.assertEqual(h["content-type"], "application/json")
        self.assertEqual(h["x-content-type-options"], "nosniff")
        self.assertEqual(h["cache-control"], "no-store")
        self.assertEqual(h["access-control-allow-origin"], LOCAL)
        self.assertEqual(h["vary"], "Origin")
        self.assertTrue(version["deferred"], "the call is answered when the command answers")

        self.assertRefused(r["hosted"], APP_ORIGIN)
        self.assertEqual(json.loads(body_of(r["hosted"])), NOT_ALLOWED)
        self.assertRefused(r["hosted version"], APP_ORIGIN)
        self.assertRefused(r["no origin"], None)
        for origin in look_alikes:
            with self.subTest(origin=origin):
                self.assertRefused(r[origin], origin)
        self.assertEqual(r["get"]["status"], 405, r["get"])
        # No body handed over: refused, never run with an empty one.
        self.assertRefused(r["no body"], LOCAL)
        self.assertIn("body did not arrive", json.loads(body_of(r["no body"])))
        preflight = r["preflight"]
        self.assertEqual((preflight["result"], preflight["status"], body_of(preflight)), ("answered", 204, b""),
                         preflight)
        h = headers_of(preflight)
        self.assertEqual((h["access-control-allow-origin"], h["access-control-allow-methods"]), (APP_ORIGIN, "POST"))
        # The engine checks a request's Origin against the scheme's registration even
        # when it is the scheme's own: the POST reaches the widget, which refuses it.
        self.assertEqual(r["own scheme"]["result"], "answered", r["own scheme"])
        self.assertTrue(400 <= r["own scheme"]["status"] < 500, r["own scheme"])
        # Each event is raised once the previous one was answered: the web view was
        # hidden (with the window) only after every refused call.
        hidden = [i for i, line in enumerate(log) if line.get("call") == "put_IsVisible" and not line["value"]]
        last_refusal = next(i for i, line in enumerate(log) if line.get("id") == "own scheme" and "result" in line)
        self.assertTrue(hidden and hidden[0] > last_refusal, "no refused call touched the window")

        # The local page's toggle reaches the widget's command: the window hides.
        local = r["local toggle"]
        self.assertEqual((local["status"], json.loads(body_of(local))), (200, False), local)
        s.wait_state("the local toggle to hide the window", lambda st: st["found"] and not st["visible"])
        poll(lambda: last_put(s.standin_log(), "put_IsVisible") is False, "the web view to be hidden with the window")
        self.assertSound(s.standin_log())
        self.assertTrue(self.w.alive())


class NavigationTest(WebViewTest):

    def setUp(self):
        super().setUp()
        self.s.record_opened()

    def opened(self):
        return self.s.opened()

    def test_navigations_and_new_windows_follow_the_policy(self):
        s = self.s
        inside = APP_ORIGIN + "/help?x=1"
        log = self.start([
            {"type": "navigation_starting", "uri": "file:///C:/windows/win.ini"},
            {"type": "navigation_starting", "uri": "ipc://localhost/toggle_visibility"},
            {"type": "navigation_starting", "uri": LOCAL + "/index.html"},
            {"type": "frame_navigation_starting", "uri": LOCAL + "/"},
            {"type": "navigation_starting", "uri": APP_ORIGIN + "/other"},
            # Back to the local page the window came from: a step through its history.
            {"type": "navigation_starting", "uri": LOCAL + "/index.html", "kind": "back_or_forward"},
            {"type": "new_window", "uri": "file:///C:/windows/win.ini"},
            {"type": "new_window", "uri": "javascript:alert(1)"},
            # A page's own window.open without a user action goes nowhere.
            {"type": "new_window", "uri": APP_ORIGIN + "/popup", "user_initiated": False},
            {"type": "new_window", "uri": inside},
        ])
        navigations = [(line["event"], line["uri"], line["cancelled"]) for line in log
                       if line.get("event") in ("navigation_starting", "frame_navigation_starting")]
        self.assertEqual(navigations, [
            ("navigation_starting", APP_URL, False),
            ("navigation_starting", "file:///C:/windows/win.ini", True),
            ("navigation_starting", "ipc://localhost/toggle_visibility", True),
            # The top document is remote: no local content, neither top-level nor in a frame.
            ("navigation_starting", LOCAL + "/index.html", True),
            ("frame_navigation_starting", LOCAL + "/", True),
            ("navigation_starting", APP_ORIGIN + "/other", False),
            ("navigation_starting", LOCAL + "/index.html", False)])

        windows = [(line["uri"], line["handled"], line["new_window_set"]) for line in log
                   if line.get("event") == "new_window"]
        self.assertEqual(windows, [(u, True, False) for u in ("file:///C:/windows/win.ini", "javascript:alert(1)",
                                                              APP_ORIGIN + "/popup", inside)])
        poll(lambda: self.opened(), "the https address to reach the default handler")
        self.assertEqual(self.opened(), [inside], "only the web address was opened")
        self.assertEqual(s.state()["windows"], 1, "never a second window")
        self.assertSound(log)
        self.quit()


if __name__ == "__main__":
    unittest.main()
