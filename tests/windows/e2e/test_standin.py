"""The stand-in web view engine itself, driven through the real loader by a small client
of known behaviour (webview_standin/standin_client.cpp): what the widget's tests read
from its record must be what happened."""

import base64
import os
import unittest

from harness import START_TIMEOUT, SessionTest

SCRIPT = [
    {"type": "resource", "uri": "app://host/index.html", "id": "plain"},
    {"type": "resource", "uri": "app://host/defer", "method": "POST", "body": "{}", "id": "deferred"},
    # The engine checks the Origin of a scheme's own requests against its list too.
    {"type": "resource", "uri": "app://host/defer", "method": "POST", "body": "{}",
     "headers": {"Origin": "app://host"}, "id": "own origin unlisted"},
    {"type": "resource", "uri": "call://host/x", "method": "POST", "headers": {"Origin": "https://allowed.test"},
     "id": "allowed origin"},
    {"type": "resource", "uri": "call://host/x", "method": "POST", "headers": {"Origin": "https://evil.test"},
     "id": "other origin"},
    {"type": "resource", "uri": "call://host/x", "method": "POST", "headers": {"Origin": "null"}, "id": "null origin"},
    {"type": "resource", "uri": "call://host/x", "method": "POST", "id": "no origin"},
    {"type": "resource", "uri": "call://host/xy", "id": "past the filter's ?"},
    {"type": "resource", "uri": "app://host/index.html", "source": "service_worker", "id": "worker"},
    {"type": "resource", "uri": "app://host/twice", "id": "twice"},
    {"type": "resource", "uri": "app://host/none", "id": "none"},
    {"type": "resource", "uri": "app://host/never", "id": "never"},
    {"type": "navigation_starting", "uri": "file:///C:/windows/win.ini"},
    {"type": "navigation_starting", "uri": "https://next.test/"},
    {"type": "frame_navigation_starting", "uri": "file:///C:/frame"},
    {"type": "new_window", "uri": "https://x.test/"},
    {"type": "wait_ms", "ms": 50},
]


class StandinTest(SessionTest):
    tray_host = False

    def test_the_record_tells_what_the_client_did(self):
        s = self.s
        client = os.environ["TOVARIN_WEBVIEW_STANDIN_CLIENT_EXE"]
        w = s.start_widget(exe=client, script=SCRIPT, env={"WEBVIEW_STANDIN_ANSWER_MS": "1000"})
        self.assertEqual(w.wait_exit(START_TIMEOUT), 0, w.log())
        self.assertIn("version 0x00000000 140.0.3485.0", w.log(), "the loader reports the stand-in's version")
        log = s.standin_log()

        created = next(line for line in log if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal")
        self.assertTrue(created["user_data_folder"].endswith("\\client-data"), created)
        self.assertEqual(created["schemes"], [
            {"name": "app", "treat_as_secure": True, "has_authority": True, "allowed_origins": []},
            {"name": "call", "treat_as_secure": True, "has_authority": True,
             "allowed_origins": ["https://allowed.test"]}])
        # Creation completes from the message loop, after the call returned.
        order = [line.get("call") or line.get("event") for line in log]
        self.assertLess(order.index("CreateWebViewEnvironmentWithOptionsInternal"), order.index("environment_created"))
        self.assertIn([0, 0, 300, 200], [line["value"] for line in log if line.get("call") == "put_Bounds"])
        self.assertIn({"call": "put_IsZoomControlEnabled", "iface": "ICoreWebView2Settings9", "value": False}, log)

        results = {line["id"]: line for line in log if line.get("event") == "resource"}
        self.assertEqual({k: v["result"] for k, v in results.items()}, {
            "plain": "answered", "deferred": "answered", "allowed origin": "answered",
            "other origin": "blocked_by_scheme", "null origin": "blocked_by_scheme", "no origin": "answered",
            "own origin unlisted": "blocked_by_scheme",
            "past the filter's ?": "unfiltered", "worker": "unfiltered", "twice": "answered",
            "none": "no_response", "never": "unanswered"})
        plain = results["plain"]
        self.assertEqual((plain["status"], plain["reason"], plain["deferred"]), (200, "OK", False))
        self.assertEqual(plain["headers"], [["Content-Type", "text/plain"], ["X-Test", "1"]])
        self.assertEqual(base64.b64decode(plain["body_base64"]), b"hello app://host/index.html")
        self.assertTrue(results["deferred"]["deferred"])
        self.assertEqual(base64.b64decode(results["deferred"]["body_base64"]), b"hello app://host/defer")
        self.assertEqual([line["of"] for line in log if line.get("event") == "deferral_completed_again"],
                         ["resource app://host/twice"])

        navigations = [(line["event"], line["uri"], line["cancelled"]) for line in log
                       if line.get("event") in ("navigation_starting", "frame_navigation_starting")]
        self.assertEqual(navigations, [
            ("navigation_starting", "https://start.test/", False),
            ("navigation_starting", "file:///C:/windows/win.ini", True),
            ("navigation_starting", "https://next.test/", False),
            ("frame_navigation_starting", "file:///C:/frame", True)])
        frame = next(line for line in log if line.get("event") == "frame_navigation_starting")
        self.assertEqual(frame["top"], "https://next.test/", "a navigation that went on is the new top document")
        new_window = next(line for line in log if line.get("event") == "new_window")
        self.assertEqual((new_window["handled"], new_window["new_window_set"]), (True, False))
        self.assertEqual(log[-1], {"script": "done", "events": len(SCRIPT)})
        self.assertEqual([line for line in log if line.get("call") == "not_implemented" or "off_ui_thread" in line], [])

    def test_failures_reach_the_handlers(self):
        s = self.s
        client = os.environ["TOVARIN_WEBVIEW_STANDIN_CLIENT_EXE"]
        for stage, status in (("environment", 2), ("controller", 3)):
            with self.subTest(stage):
                w = s.start_widget(exe=client, script=[], env={"WEBVIEW_STANDIN_FAIL": stage})
                self.assertEqual(w.wait_exit(START_TIMEOUT), status, w.log())
                # The loader does not pass the environment's E_FAIL on: after it, it looks
                # for an installed runtime, finds none and reports 0x80070002.
                expected = "0x80070002" if stage == "environment" else "0x80004005"
                self.assertIn(f"{stage} failed {expected}", w.log())
                self.assertIn({"event": f"{stage}_failed", "hr": "E_FAIL"}, s.standin_log())


if __name__ == "__main__":
    unittest.main()
