"""The engine's processes ending under Wine: a renderer's end reloads the page (a second
end inside ten seconds waits for their end, never dropped); the browser process's end
makes the widget start the engine again and load its page again, with the window and
the tray kept, and the log says so; ends in a row are fatal, in a box, and leave no icon
behind."""

import json
import os
import re
import unittest
import urllib.parse

from harness import START_TIMEOUT, SessionTest, poll

APP_URL = os.environ["TOVARIN_APP_URL"]
PRODUCT = "파듬 위젯"
IDNO = 7  # the message box's No button
STANDIN_RUNTIME = "140.0.3485.0"  # the stand-in engine DLL's ProductVersion


class RecoveryTest(SessionTest):

    def start(self, script, outcomes=None, env=None):
        env = dict(env or {})
        if outcomes is not None:
            path = os.path.join(self.s.root, "navigate-outcomes.json")
            with open(path, "w") as f:
                json.dump(outcomes, f)
            env["WEBVIEW_STANDIN_NAVIGATE"] = self.s.windows_path(path)
        self.w = self.s.start_widget(script=script, env=env)
        self.s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)

    def quit(self):
        self.s.first_menu(self.s.one_tray_icon())
        self.s.choose(3)  # 종료
        self.assertEqual(self.w.wait_exit(), 0, self.w.log())

    def test_a_renderers_ends_reload_the_page_and_a_second_one_waits_for_the_window(self):
        self.start([{"type": "process_failed", "kind": "render_process_exited"},
                    {"type": "wait_ms", "ms": 1000},
                    {"type": "process_failed", "kind": "render_process_exited"},
                    {"type": "wait_ms", "ms": 12000}])
        log = self.s.wait_standin("the scripted events to finish", lambda line: line.get("script") == "done")
        reloads = [line for line in log if line.get("call") == "Reload"]
        ended = [line["at_ms"] for line in log if line.get("event") == "process_failed"]
        self.assertEqual(len(reloads), 2, "each end reloads the page once")
        self.assertEqual(reloads[0]["source"], APP_URL)
        self.assertLess(reloads[0]["at_ms"] - ended[0], 2000, "the first at once")
        self.assertGreaterEqual(reloads[1]["at_ms"] - reloads[0]["at_ms"], 9500, "the second after the window")
        self.quit()

    def test_the_browser_process_ending_brings_the_engine_back_with_the_same_page(self):
        page = APP_URL + "activity/7"
        origin = urllib.parse.urlsplit(APP_URL).scheme + "://" + urllib.parse.urlsplit(APP_URL).netloc
        arguments = json.dumps({"secret": "s3cr3t-argument-value"}, separators=(",", ":"))
        call = {"type": "resource", "uri": "ipc://localhost/toggle_visibility", "method": "POST",
                "headers": {"Content-Type": "text/plain;charset=UTF-8", "Origin": origin}, "body": arguments,
                "context": "fetch", "id": "call"}
        self.start([call,
                    {"type": "navigation_starting", "uri": page, "user_initiated": True},
                    {"type": "process_failed", "kind": "browser_process_exited"},
                    {"type": "wait_ms", "ms": 500}], env={"TOVARIN_LOG": "debug"})
        log = self.s.wait_standin("the engine to come back and the script to finish",
                                  lambda line: line.get("script") == "done")
        self.assertEqual(len([line for line in log if line.get("event") == "controller_created"]), 2)
        navigations = [line["uri"] for line in log if line.get("call") == "Navigate"]
        self.assertEqual(navigations, [APP_URL, page], "the page the window had, loaded again")
        after_end = log[next(i for i, line in enumerate(log) if line.get("event") == "process_failed"):]
        self.assertIn(True, [line.get("value") for line in after_end if line.get("call") == "put_IsVisible"],
                      "the new web view is shown")
        self.assertTrue(self.w.alive())
        self.assertEqual(self.s.state()["visible"], True)

        # The log holds the runtime, its variables, the restart, and the call without its arguments.
        poll(lambda: "starting the web view again" in self.s.app_log(), "the restart in the widget's log",
             START_TIMEOUT)
        text = self.s.app_log()
        self.assertRegex(text, r"(?m)^\S+Z INFO .+ starts \(shell ")
        self.assertEqual(len(re.findall(f"INFO the WebView2 Runtime {re.escape(STANDIN_RUNTIME)} starts", text)), 2,
                         "the first start and the restart")
        self.assertRegex(text, r"WEBVIEW2_\* variables: .*WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=Z:\\")
        self.assertRegex(text, r"(?m)^\S+Z WARN the web view engine's browser process ended; starting the web view again")
        self.assertIn(f"DEBUG call POST toggle_visibility from {origin}, body {len(arguments)} bytes", text)
        self.assertIn(f"DEBUG navigation (top) {page}: allowed", text)
        self.assertNotIn("s3cr3t", text)
        self.quit()

    def test_ends_in_a_row_are_fatal_in_a_box_and_leave_no_tray_icon(self):
        ends = [{"type": "process_failed", "kind": "browser_process_exited"}] * 4
        self.start(ends)
        self.s.one_tray_icon()

        def box():
            if not self.w.alive():
                raise AssertionError(f"ended ({self.w.proc.returncode}) before a box showed:\n{self.w.log()}")
            return next((b for b in self.s.probe("boxes") if b["title"] == PRODUCT), None)
        b = poll(box, f"a message box titled {PRODUCT}", START_TIMEOUT)
        # The runtime's own failure: the box offers its download page again (No here).
        self.assertTrue(b["text"].startswith("Microsoft Edge WebView2 런타임이 제대로 동작하지 않아"), b["text"])
        self.assertIn("browser process ended", b["text"])
        log = self.s.standin_log()
        self.assertEqual(len([line for line in log if line.get("event") == "controller_created"]), 4,
                         "started again three times, then given up")
        no = next(x["at"] for x in b["buttons"] if x["id"] == IDNO)
        self.s.xdotool("mousemove", *no, "click", 1)
        self.assertEqual(self.w.wait_exit(), 1, self.w.log())
        poll(lambda: self.s.tray_icons() == [], "the tray icon to go with the program", 10)


if __name__ == "__main__":
    unittest.main()
