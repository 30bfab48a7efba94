"""The widget's log: in the XDG state folder, its start line first; with TOVARIN_LOG=debug
each call's method, key, origin and body length and each navigation decision, never a
call's arguments."""

import json
import os
import re
import unittest

from harness import WidgetTest, poll

APP_URL = "http://127.0.0.1:47831/"
APP_ORIGIN = APP_URL.rstrip("/")
IDENTIFIER = "com.dravenko.tovarin.widget"
STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


class LogTest(WidgetTest):

    def log_text(self):
        path = os.path.join(self.home, ".local", "state", IDENTIFIER, "tovarin.log")
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_line(self, pattern):
        return poll(lambda: re.search(pattern, self.log_text(), re.M), f"a log line matching {pattern}")

    def test_the_start_line_with_the_arguments_in_the_state_folder(self):
        w = self.start_widget("--autostart")
        w.tray_icon()
        line = self.wait_line(rf"^{STAMP} INFO .+ \d+\.\d+\.\d+ starts .*; arguments: --autostart$").group(0)
        self.assertNotIn("DEBUG", self.log_text(), "debug lines only when asked for")
        self.assertTrue(self.log_text().startswith(line), "the start line comes first")

    def test_debug_lines_name_the_call_and_the_navigation_but_not_the_arguments(self):
        self.start_at_page(env={"TOVARIN_LOG": "debug"})
        args = {"secret": "s3cr3t-argument-value"}
        result = self.server.run_js(self.doc, f"return agent.invoke('toggle_visibility', {json.dumps(args)})")
        self.assertEqual(result["value"], {"ok": False, "error": "Command toggle_visibility not allowed by ACL"})
        body = len(json.dumps(args, separators=(",", ":")))
        self.wait_line(rf"^{STAMP} DEBUG call POST toggle_visibility from {re.escape(APP_ORIGIN)}, body {body} bytes$")
        self.wait_line(rf"^{STAMP} DEBUG navigation \(.+\) {re.escape(APP_URL)}: allowed$")
        self.assertRegex(self.log_text(), r"starts .*; debug lines on")
        self.assertNotIn("s3cr3t", self.log_text())


if __name__ == "__main__":
    unittest.main()
