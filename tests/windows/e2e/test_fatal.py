"""Fatal start-up failures under Wine: the program has no console, so the message shows
in a box titled with the product's name (and still goes to standard error); the process
ends with status 1 once the box is dismissed."""

import os
import shutil
import unittest

from harness import START_TIMEOUT, SessionTest, poll

PRODUCT = "파듬 위젯"
START_FAILURE = "파듬 위젯 실행 실패: "

CASES = [
    ("backend", START_FAILURE + "no desktop to show windows on"),
    ("record", "the configuration record cannot be produced: the window address does not parse"),
    ("thread", "unable to create thread with 268435456MiB stack: "),  # the system's text follows
    ("window", START_FAILURE + "failed to create window main: a window labelled main already exists"),
]


class FatalReportTest(SessionTest):

    def test_each_fatal_path_shows_a_box_and_ends_with_1(self):
        s = self.s
        for path, expected in CASES:
            with self.subTest(path):
                w = s.start_widget(path, exe=os.environ["TOVARIN_FATAL_START_EXE"])

                def box():
                    if not w.alive():
                        raise AssertionError(f"ended ({w.proc.returncode}) before a box showed:\n{w.log()}")
                    return next((b for b in s.probe("boxes") if b["title"] == PRODUCT), None)
                b = poll(box, f"a message box titled {PRODUCT}", START_TIMEOUT)
                self.assertTrue(b["text"].startswith(expected), b)
                if path != "thread":
                    self.assertEqual(b["text"], expected)
                else:
                    self.assertGreater(len(b["text"]), len(expected), "the system's text follows")
                self.assertTrue(w.alive(), "the process waits for the box")
                self.assertIn(b["text"], w.log(), "standard error has it too")
                if path == "backend":
                    s.screenshot("fatal-box.png")  # for a person to check the Korean text

                s.xdotool("mousemove", *b["ok"], "click", 1)
                self.assertEqual(w.wait_exit(), 1, w.log())
                self.assertEqual([b for b in s.probe("boxes") if b["title"] == PRODUCT], [])


class WebViewFatalTest(SessionTest):
    """The web view cannot be had: the widget says what is missing in its box and ends
    with 1, never an empty window. The texts are the widget's; the tests hold to their
    stable parts."""
    tray_host = False

    def fatal_box(self, w):
        s = self.s

        def box():
            if not w.alive():
                raise AssertionError(f"ended ({w.proc.returncode}) before a box showed:\n{w.log()}")
            return next((b for b in s.probe("boxes") if b["title"] == PRODUCT), None)
        b = poll(box, f"a message box titled {PRODUCT}", START_TIMEOUT)
        self.assertIn(b["text"], w.log(), "standard error has it too")
        s.xdotool("mousemove", *b["ok"], "click", 1)
        self.assertEqual(w.wait_exit(), 1, w.log())
        return b["text"]

    def test_each_missing_part_is_named(self):
        s = self.s
        alone = os.path.join(s.root, "alone")
        os.makedirs(alone)
        exe_alone = shutil.copy(os.environ["TOVARIN_WIDGET_EXE"], alone)
        cases = [
            # (case, start arguments, the words the text holds)
            ("no runtime", dict(runtime=False), ["WebView2", "Runtime", "Evergreen"]),
            ("no loader", dict(exe=exe_alone), ["WebView2Loader.dll"]),
            # The loader passes no engine's failure on: it then looks for an installed
            # runtime, finds none and reports 0x80070002.
            ("environment fails", dict(env={"WEBVIEW_STANDIN_FAIL": "environment"}), ["web view", "0x80070002"]),
            ("controller fails", dict(env={"WEBVIEW_STANDIN_FAIL": "controller"}), ["web view", "0x80004005"]),
        ]
        for case, start, words in cases:
            with self.subTest(case):
                w = s.start_widget(**start)
                text = self.fatal_box(w)
                for word in words:
                    self.assertIn(word, text)
                if case == "no runtime":
                    self.assertIn("https://", text, "where the runtime is to be had")
                if case.endswith("fails"):
                    # The stand-in was asked and failed; no web view was ever shown.
                    log = s.standin_log()
                    self.assertIn({"event": case.split()[0] + "_failed", "hr": "E_FAIL"}, log)
                    self.assertNotIn("Navigate", [line.get("call") for line in log])


if __name__ == "__main__":
    unittest.main()
