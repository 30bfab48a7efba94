"""The hosted application out of reach: the widget shows its own Korean page in the
window, loads the application by itself once it answers, and its retry button works.
A load that the page itself stops is no such failure."""

import os
import time
import unittest

from harness import SERVER, START_TIMEOUT, STEP_TIMEOUT, WidgetTest, artifacts_dir, holds, poll

RETRY_BUTTON = (0x2F, 0x4D, 0x8A)
# Past the first automatic retry of a failed load (3 s), with room to spare.
RETRY_WINDOW = 6


class PageTest(WidgetTest):
    """What the window shows, read as a user would."""

    def page_text(self, window):
        """The page's text as a user copies it: select all and copy, then paste elsewhere."""
        self.desktop.xdotool("windowactivate", "--sync", window)
        self.desktop.key("ctrl+a", "ctrl+c")
        return self.desktop.clipboard()

    def wait_page_text(self, window, *texts):
        return poll(lambda: (t := self.page_text(window)) and all(x in t for x in texts) and t,
                    f"the page to say {texts}", timeout=START_TIMEOUT, interval=0.5)

    def save_screenshot(self, name):
        path = os.path.join(artifacts_dir(), name)
        self.desktop.screenshot(path)
        return path

    def document_requests(self, path="/"):
        return [r for r in self.server.requests if r["path"] == path]

    def retry_button(self, window):
        """The centre of the page's retry button, in window coordinates."""
        # A click on the page's margin ends the selection that copying the text made.
        self.desktop.click_in(window, 4, 4)
        return poll(lambda: self.find_retry_button(window), "the retry button to show", interval=0.3)

    def find_retry_button(self, window):
        """The widest run of the button's colour (None when there is none)."""
        width, height, rows = self.desktop.window_pixels(window)
        best = None
        for y, row in enumerate(rows):
            run = start = 0
            for x, pixel in enumerate(row + [None]):
                if pixel == RETRY_BUTTON:
                    if run == 0:
                        start = x
                    run += 1
                    continue
                if run and (best is None or run > best[0] + 1):
                    best = (run, y, start)
                run = 0
        if best is None or best[0] < 40:  # the button is a wide block
            return None
        run, y, start = best
        # A few rows further down is still inside the button.
        return start + run // 2, y + 6


class OfflineTest(PageTest):
    def test_the_korean_page_shows_and_the_application_loads_by_itself(self):
        self.server.down()
        w = self.start_widget()
        win = w.window()
        w.wait_shown()
        text = self.wait_page_text(win, "서버가 응답하지 않아요", "다시 시도", "127.0.0.1:47831")
        self.assertNotIn("Could not connect", text, "not the engine's own page")
        self.desktop.click_in(win, 4, 4)  # ends the selection that copying made
        self.desktop.ping(win)
        self.save_screenshot("offline-not-answering.png")

        self.server.up()
        load = self.loaded_doc(timeout=START_TIMEOUT)
        self.assertEqual(load["href"], "http://127.0.0.1:47831/")
        self.assertEqual(len(self.document_requests()), 1, "one load once the server answered, no storm")
        poll(lambda: "Stand-in hosted app" in self.page_text(win), "the hosted page's own text")

    def test_a_server_error_shows_the_page_and_the_retry_button_loads_the_application(self):
        self.server.document_status = 503
        w = self.start_widget()
        win = w.window()
        w.wait_shown()
        self.wait_page_text(win, "서버에 문제가 생겼어요", "503")

        # Two retries by the widget itself (3 s, then 6 s later), one at a time; the next
        # one is 12 s away, well after the button's.
        poll(lambda: len(self.document_requests()) >= 3, "two automatic retries", timeout=START_TIMEOUT)
        times = [r["time"] for r in self.document_requests()]
        self.assertGreaterEqual(times[1] - times[0], 2.5, "the first retry waits a few seconds")
        self.assertGreaterEqual(times[2] - times[1], 5.5, "the next waits twice as long")
        self.wait_page_text(win, "서버에 문제가 생겼어요")

        self.server.document_status = None
        x, y = self.retry_button(win)
        self.save_screenshot("offline-server-error.png")
        clicked = time.monotonic()
        self.desktop.click_in(win, x, y)
        load = self.loaded_doc(timeout=STEP_TIMEOUT)
        self.assertLess(time.monotonic() - clicked, 8, "loaded by the click, not by the next retry")
        self.assertEqual(load["href"], "http://127.0.0.1:47831/")
        self.assertEqual(len(self.document_requests()), 4)


class StoppedLoadTest(PageTest):
    """A load the page stops is no failure: no error page, nothing loaded again."""

    def start(self):
        w = self.start_widget()
        doc = self.loaded_doc()["doc"]
        win = w.window()
        w.wait_shown()
        return win, doc

    def assert_nothing_loads_again(self):
        holds(lambda: len(self.document_requests("/slow")) == 1 and len(self.document_requests()) == 1,
              "the stopped document and the first page asked for once each", RETRY_WINDOW)

    def test_a_navigation_the_page_stops_leaves_the_page_as_it_was(self):
        win, doc = self.start()
        # While a navigation is under way the page's own requests wait, so the page stops
        # it on a timer and then says, again and again, that it still runs.
        self.server.send_js(doc, """
            location.href = "/slow?after=30";
            setTimeout(() => {
                window.stop();
                setInterval(() => agent.report("alive", { state: document.getElementById("state").textContent }), 500);
            }, 1000);""")
        first = self.server.wait_report("the page to stop the navigation", lambda r: r.get("event") == "alive")
        self.assertLess(self.document_requests("/slow")[0]["time"], first["_time"], "stopped while under way")
        self.assertEqual((first["doc"], first["href"], first["state"]), (doc, SERVER + "/", "loaded"))
        self.assert_nothing_loads_again()
        since = time.monotonic()
        self.server.wait_report("the same page to go on", lambda r: r.get("event") == "alive" and r["_time"] > since)
        text = self.page_text(win)
        self.assertIn("Stand-in hosted app", text)
        self.assertNotIn("다시 시도", text)

    def test_a_document_that_stops_its_own_load_stays(self):
        win, doc = self.start()
        self.server.send_js(doc, 'location.href = "/slow?trickle=1&stop=1&after=30";')
        self.server.wait_report("the slow document to stop its load", lambda r: r.get("event") == "stopped")
        self.assert_nothing_loads_again()
        text = self.page_text(win)
        self.assertIn("arriving", text)
        self.assertNotIn("다시 시도", text)


if __name__ == "__main__":
    unittest.main()
