"""A hidden widget keeps the hosted page alive: its timers go on ticking however long
the window stays out of sight."""

import time
import unittest

from harness import WidgetTest, poll

HIDDEN_FOR = 120  # seconds the window stays hidden before the count starts
COUNT_FOR = 60    # seconds the ticks are counted
# The engine aligns a hidden page's timers to whole seconds, so a chained 1 s timer
# fires about every 2 s: some 30 ticks in the minute. A throttle that grows with the
# time hidden leaves a handful.
MIN_TICKS = 25


class HiddenTimerTest(WidgetTest):
    def test_a_chained_one_second_timer_keeps_ticking_after_minutes_hidden(self):
        w = self.start_widget("--autostart")
        doc = self.loaded_doc()["doc"]
        self.desktop.ping(w.window())
        self.assertFalse(w.shown(), "started at login, the window is hidden")
        # Each tick is a report the server stamps on arrival: the server's clock counts,
        # not the page's.
        self.server.run_js(doc, """
            let n = 0;
            (function tick() {
                n += 1;
                agent.report("tick", { n: n });
                setTimeout(tick, 1000);
            })();""")
        poll(lambda: self.server.run_js(doc, "return document.visibilityState")["value"] == "hidden",
             "the page to learn it is hidden")
        hidden_since = time.monotonic()

        # The time hidden is what is tested: nothing to poll for until it has passed.
        time.sleep(max(0.0, hidden_since + HIDDEN_FOR - time.monotonic()))
        start = time.monotonic()
        end = start + COUNT_FOR

        def ticks_since_start():
            return [r for r in self.server.reports_of("tick") if start <= r["_time"] <= end]
        try:
            poll(lambda: len(ticks_since_start()) >= MIN_TICKS, f"{MIN_TICKS} ticks in {COUNT_FOR} s",
                 timeout=COUNT_FOR)
        except AssertionError:
            all_ticks = self.server.reports_of("tick")
            self.fail(f"{len(ticks_since_start())} ticks in the {COUNT_FOR} s after {HIDDEN_FOR} s hidden "
                      f"({len(all_ticks)} since the page loaded)")
        self.assertEqual(self.server.run_js(doc, "return document.visibilityState")["value"], "hidden")
        self.assertFalse(w.shown())


if __name__ == "__main__":
    unittest.main()
