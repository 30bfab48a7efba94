"""Fatal start-up failures under Wine: the program has no console, so a box titled with
the product's name says in Korean what happened, with the technical text after it (which
also goes to standard error); the process ends with status 1 once the box is dismissed.
Where a download is the remedy, the box asks whether to open its page."""

import os
import shutil
import unittest

from harness import START_TIMEOUT, SessionTest, poll

PRODUCT = "파듬 위젯"
START_FAILURE = "파듬 위젯 실행 실패: "
DETAIL = "\n\n자세한 정보: "
DOWNLOAD = "https://developer.microsoft.com/microsoft-edge/webview2/"
IDOK, IDYES, IDNO = 1, 6, 7

# The first words of each kind's explanation (the unit tests hold the whole texts).
GENERAL = "파듬 위젯을 실행하지 못했습니다."
RUNTIME_MISSING = "파듬 위젯을 실행하려면 Microsoft Edge WebView2 런타임이 필요한데, 이 컴퓨터에 설치되어 있지 않습니다."
ENGINE_FAILED = "Microsoft Edge WebView2 런타임이 제대로 동작하지 않아 파듬 위젯을 실행할 수 없습니다."
UNUSABLE = "파듬 위젯의 데이터 폴더를 만들거나 사용할 수 없습니다.\n폴더: "
IN_USE = "다른 프로그램이 파듬 위젯의 데이터 폴더를 다른 설정으로 사용하고 있습니다.\n폴더: "
OFFER = "런타임을 내려받는 페이지를 열까요?"

CASES = [
    ("backend", "no desktop to show windows on"),
    ("record", "the configuration record cannot be produced: the window address does not parse"),
    ("thread", "unable to create thread with 268435456MiB stack: "),  # the system's text follows
    ("window", "failed to create window main: a window labelled main already exists"),
]


class FatalBoxes:
    """Finding the widget's box, reading it and answering it."""

    def fatal_box(self, w):
        s = self.s

        def box():
            if not w.alive():
                raise AssertionError(f"ended ({w.proc.returncode}) before a box showed:\n{w.log()}")
            return next((b for b in s.probe("boxes") if b["title"] == PRODUCT), None)
        b = poll(box, f"a message box titled {PRODUCT}", START_TIMEOUT)
        self.assertTrue(w.alive(), "the process waits for the box")
        explanation, sep, detail = b["text"].partition(DETAIL)
        self.assertTrue(sep, f"Korean first, then the details: {b['text']!r}")
        # Standard error has the technical text alone, after the start-failure prefix.
        self.assertIn(START_FAILURE + detail, w.log())
        return b, explanation, detail

    def press(self, w, b, button):
        at = next(x["at"] for x in b["buttons"] if x["id"] == button)
        self.s.xdotool("mousemove", *at, "click", 1)
        self.assertEqual(w.wait_exit(), 1, w.log())
        self.assertEqual([b for b in self.s.probe("boxes") if b["title"] == PRODUCT], [])

    def button_ids(self, b):
        return sorted(x["id"] for x in b["buttons"])


class FatalReportTest(FatalBoxes, SessionTest):

    def test_each_fatal_path_shows_a_box_and_ends_with_1(self):
        s = self.s
        for path, expected in CASES:
            with self.subTest(path):
                w = s.start_widget(path, exe=os.environ["TOVARIN_FATAL_START_EXE"])
                b, explanation, detail = self.fatal_box(w)
                self.assertEqual(explanation, GENERAL)
                self.assertEqual(self.button_ids(b), [IDOK], "only told, not asked")
                if path != "thread":
                    self.assertEqual(detail, expected)
                else:
                    self.assertTrue(detail.startswith(expected), detail)
                    self.assertGreater(len(detail), len(expected), "the system's text follows")
                if path == "backend":
                    s.screenshot("fatal-box.png")  # for a person to check the Korean text
                self.press(w, b, IDOK)


class WebViewFatalTest(FatalBoxes, SessionTest):
    """The web view cannot be had: the widget says in Korean what is missing or in the way
    and ends with 1, never an empty window."""
    tray_host = False

    def data_folder(self):
        """The engine's data folder as the stand-in was given it."""
        log = self.s.standin_log()
        return next(line["user_data_folder"] for line in log
                    if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal")

    def test_a_missing_runtime_offers_its_download_page(self):
        s = self.s
        s.record_opened()
        for answer in (IDNO, IDYES):
            with self.subTest("yes" if answer == IDYES else "no"):
                w = s.start_widget(runtime=False)
                b, explanation, detail = self.fatal_box(w)
                self.assertTrue(explanation.startswith(RUNTIME_MISSING), explanation)
                self.assertIn(OFFER, explanation)
                self.assertEqual(self.button_ids(b), [IDYES, IDNO])
                self.assertIn("the Microsoft Edge WebView2 Runtime is not installed (0x80070002", detail)
                self.assertIn(DOWNLOAD, detail)
                if answer == IDYES:
                    s.screenshot("fatal-runtime-box.png")  # for a person to check the Korean text
                self.press(w, b, answer)
        # "No" opened nothing: the one address the handler got came with "Yes".
        poll(lambda: s.opened(), "the download page to reach the default handler")
        self.assertEqual(s.opened(), [DOWNLOAD])

    def test_each_failure_is_named_by_its_cause(self):
        s = self.s
        alone = os.path.join(s.root, "alone")
        os.makedirs(alone)
        exe_alone = shutil.copy(os.environ["TOVARIN_WIDGET_EXE"], alone)
        fail_controller = {"WEBVIEW_STANDIN_FAIL": "controller"}
        cases = [
            # (case, start arguments, the explanation's start, the buttons, what the details hold)
            ("no loader", dict(exe=exe_alone), GENERAL, [IDOK], ["WebView2Loader.dll"]),
            # The loader passes no engine's failure on: it then looks for an installed
            # runtime, finds none and reports 0x80070002, as for a runtime that cannot start.
            ("environment fails", dict(env={"WEBVIEW_STANDIN_FAIL": "environment"}), ENGINE_FAILED, [IDYES, IDNO],
             ["0x80070002", DOWNLOAD]),
            ("controller fails", dict(env=fail_controller), ENGINE_FAILED, [IDYES, IDNO], ["0x80004005", DOWNLOAD]),
            ("controller finds the folder in use", dict(env={**fail_controller, "WEBVIEW_STANDIN_FAIL_HR": "0x8007139F"}),
             IN_USE, [IDOK], ["0x8007139F", "in use by another program"]),
            ("controller may not use the folder", dict(env={**fail_controller, "WEBVIEW_STANDIN_FAIL_HR": "0x8000FFFF"}),
             UNUSABLE, [IDOK], ["0x8000FFFF", "cannot be created or used"]),
            ("controller fails otherwise", dict(env={**fail_controller, "WEBVIEW_STANDIN_FAIL_HR": "0x80004004"}),
             GENERAL, [IDOK], ["0x80004004"]),
        ]
        for case, start, explanation_start, buttons, words in cases:
            with self.subTest(case):
                w = s.start_widget(**start)
                b, explanation, detail = self.fatal_box(w)
                self.assertTrue(explanation.startswith(explanation_start), explanation)
                if explanation_start in (IN_USE, UNUSABLE):
                    self.assertEqual(explanation.split("\n")[1], "폴더: " + self.data_folder(), "the folder is named")
                self.assertEqual(self.button_ids(b), buttons)
                for word in words:
                    self.assertIn(word, detail)
                if case.startswith(("environment", "controller")):
                    # The stand-in was asked and failed; no web view was ever shown.
                    log = s.standin_log()
                    hr = start["env"].get("WEBVIEW_STANDIN_FAIL_HR", "E_FAIL")
                    self.assertIn({"event": case.split()[0] + "_failed", "hr": hr}, log)
                    self.assertNotIn("Navigate", [line.get("call") for line in log])
                self.press(w, b, IDNO if IDNO in buttons else IDOK)


if __name__ == "__main__":
    unittest.main()
