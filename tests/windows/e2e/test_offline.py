"""The hosted application out of reach under Wine: the stand-in engine fails the widget's
navigations as scripted; the widget shows its own Korean page from a string and loads
the hosted address again at growing intervals, one attempt at a time, until it loads;
a navigation from the page's retry button is an attempt too."""

import json
import os
import unittest

from harness import START_TIMEOUT, SessionTest

APP_URL = os.environ["TOVARIN_APP_URL"]


class OfflineTest(SessionTest):

    def start(self, outcomes, script, env=None):
        """Starts the widget with Navigate's outcomes scripted; returns the record once
        the scripted events are done."""
        path = os.path.join(self.s.root, "navigate-outcomes.json")
        with open(path, "w") as f:
            json.dump(outcomes, f)
        self.w = self.s.start_widget(script=script,
                                     env={"WEBVIEW_STANDIN_NAVIGATE": self.s.windows_path(path), **(env or {})})
        self.s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        return self.s.wait_standin("the scripted events to finish", lambda line: line.get("script") == "done",
                                   timeout=START_TIMEOUT + 60)

    def quit(self):
        self.s.first_menu(self.s.one_tray_icon())
        self.s.choose(3)  # 종료
        self.assertEqual(self.w.wait_exit(), 0, self.w.log())

    def assertOneAtATime(self, log):
        """Each Navigate of the widget comes after the end of the navigation before it."""
        open_navigation = False
        for line in log:
            if line.get("call") == "Navigate":
                self.assertFalse(open_navigation, "a second attempt while one was under way")
                open_navigation = True
            elif line.get("event") == "navigation_completed" and line["uri"] == APP_URL:
                open_navigation = False

    def test_failed_loads_show_the_korean_page_and_retries_follow_until_the_application_loads(self):
        outcomes = [
            {"success": False, "web_error_status": "host_name_not_resolved"},
            {"success": False, "web_error_status": "certificate_is_invalid", "delay_ms": 1500},
            {"success": False, "web_error_status": "connection_reset", "delay_ms": 1500},
        ]
        # The script starts after the first navigation; it waits past the third retry.
        log = self.start(outcomes, [{"type": "wait_ms", "ms": 40000}])
        completed = [line for line in log if line.get("event") == "navigation_completed" and line["uri"] == APP_URL]
        self.assertEqual([c["success"] for c in completed], [False, False, False, True], completed)

        navigations = [line for line in log if line.get("call") == "Navigate"]
        self.assertEqual([n["uri"] for n in navigations], [APP_URL] * 4, "the start and three retries, then none")
        self.assertOneAtATime(log)
        # Growing intervals: a few seconds after the first failure, doubling after each.
        waits = [n["at_ms"] - c["at_ms"] for n, c in zip(navigations[1:], completed)]
        for wait, least in zip(waits, (2500, 5500, 11000)):
            self.assertGreaterEqual(wait, least, waits)
        self.assertLess(waits[0], 6000, waits)

        pages = [line["html"] for line in log if line.get("call") == "NavigateToString"]
        self.assertEqual(len(pages), 3, "one page per failed attempt")
        for page, heading in zip(pages, ("인터넷에 연결되어 있지 않아요", "안전한 연결을 만들 수 없어요",
                                         "서버가 응답하지 않아요")):
            with self.subTest(heading):
                self.assertIn(heading, page)
                self.assertIn("다시 시도", page)
                self.assertIn(f'data-url="{APP_URL}"', page)
        # The page's own navigation goes on (the rules let the engine's string page
        # through) and is not taken for the application's load.
        strings = [line for line in log if line.get("by") == "NavigateToString"]
        self.assertEqual([line["cancelled"] for line in strings], [False] * 3)
        self.assertEqual(self.s.unimplemented_calls(log), [])
        self.quit()

    def test_a_server_error_shows_the_page_and_the_retry_buttons_navigation_loads_the_application(self):
        outcomes = [{"success": False, "web_error_status": "unknown", "http_status": 503}]
        log = self.start(outcomes, [
            {"type": "wait_ms", "ms": 500},
            # The page's retry button: a navigation to the hosted address by the user.
            {"type": "navigation_starting", "uri": APP_URL, "user_initiated": True},
            # Longer than the first retry's delay: nothing more may follow.
            {"type": "wait_ms", "ms": 8000},
        ])
        pages = [line["html"] for line in log if line.get("call") == "NavigateToString"]
        self.assertEqual(len(pages), 1)
        self.assertIn("서버에 문제가 생겼어요", pages[0])
        self.assertIn("오류(503)", pages[0])
        started = [line for line in log if line.get("event") == "navigation_starting" and line["uri"] == APP_URL]
        self.assertEqual([line["cancelled"] for line in started], [False, False])
        completed = [line for line in log if line.get("event") == "navigation_completed" and line["uri"] == APP_URL]
        self.assertEqual([c["success"] for c in completed], [False, True])
        self.assertEqual([line["uri"] for line in log if line.get("call") == "Navigate"], [APP_URL],
                         "the button's load was the attempt, and it loaded: no retry of the widget's own")
        self.quit()

    def test_a_download_or_a_stopped_load_keeps_the_page_and_is_not_retried(self):
        # The engine ends a top-level load that became a download, or that the page
        # stopped, with CONNECTION_ABORTED; the page's own navigation comes from the user.
        outcomes = [{"success": True}]
        log = self.start(outcomes, [
            {"type": "navigation_starting", "uri": APP_URL + "worksheet.pdf", "user_initiated": True,
             "completed": {"success": False, "web_error_status": "connection_aborted"}},
            {"type": "navigation_starting", "uri": APP_URL + "slow", "user_initiated": True,
             "completed": {"success": False, "web_error_status": "connection_aborted", "delay_ms": 300}},
            # Longer than the first retry's delay: nothing may follow.
            {"type": "wait_ms", "ms": 6000},
        ])
        self.assertEqual([line for line in log if line.get("call") == "NavigateToString"], [], "no error page")
        self.assertEqual([line["uri"] for line in log if line.get("call") in ("Navigate", "Reload")], [APP_URL],
                         "no retry of either address")
        self.quit()

    def test_failures_the_engine_does_not_name_and_an_error_page_at_about_blank_are_recovered_from(self):
        # Which address the string page's navigation reports is not documented: here
        # about:blank, which must not count as the application having loaded.
        outcomes = [{"success": False, "web_error_status": "unexpected_error"},
                    {"success": False, "web_error_status": "redirect_failed", "delay_ms": 500}]
        log = self.start(outcomes, [{"type": "wait_ms", "ms": 12000}],
                         env={"WEBVIEW_STANDIN_STRING_URI": "about:blank"})
        strings = [line for line in log if line.get("by") == "NavigateToString"]
        self.assertEqual([(line["uri"], line["cancelled"]) for line in strings], [("about:blank", False)] * 2)
        pages = [line["html"] for line in log if line.get("call") == "NavigateToString"]
        self.assertEqual(len(pages), 2)
        for page in pages:
            self.assertIn("서버가 응답하지 않아요", page)
        completed = [line for line in log if line.get("event") == "navigation_completed" and line["uri"] == APP_URL]
        self.assertEqual([c["success"] for c in completed], [False, False, True], "retried until it loaded")
        self.quit()

    def test_the_network_coming_back_starts_the_waiting_retry_at_once(self):
        s = self.s
        s.use_network_standin(0)  # NLM_CONNECTIVITY_DISCONNECTED
        self.start([{"success": False, "web_error_status": "disconnected"}], [])
        s.wait_standin("the error page", lambda line: line.get("call") == "NavigateToString")
        # The retry's timer is 3 s away: the list's report must start it sooner.
        s.set_connectivity(0x40)  # NLM_CONNECTIVITY_IPV4_INTERNET
        log = s.wait_standin("the retry", lambda line: line.get("call") == "Navigate" and not line["first"])
        failed = next(line for line in log if line.get("event") == "navigation_completed" and line["uri"] == APP_URL)
        retry = [line for line in log if line.get("call") == "Navigate"][1]
        self.assertLess(retry["at_ms"] - failed["at_ms"], 2500, "the retry came with the network, not its timer")
        self.assertIn("the network's reach widened", s.app_log())
        s.wait_standin("the application to load", lambda line: line.get("event") == "navigation_completed"
                       and line["uri"] == APP_URL and line["success"])
        self.quit()


if __name__ == "__main__":
    unittest.main()
