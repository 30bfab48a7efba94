"""Started at login ("--autostart") under Wine: the window ends hidden with the tray icon
in place, and quit from the hidden state ends the process with status 0."""

import unittest

from harness import START_TIMEOUT, SessionTest, poll


class AutostartTest(SessionTest):

    def test_starts_hidden_and_quits(self):
        s = self.s
        w = s.start_widget("--autostart")
        s.one_tray_icon(START_TIMEOUT)
        st = s.wait_state("the window to end hidden", lambda st: st["found"] and not st["visible"], START_TIMEOUT)
        self.assertTrue(st["topmost"], "hidden, but still defined as always on top")
        st = s.first_menu(s.one_tray_icon())
        self.assertFalse(st["visible"], "the menu leaves the window hidden")

        s.choose(3)  # 종료, from the hidden state
        self.assertEqual(w.wait_exit(), 0)
        self.assertEqual(s.tray_icons(), [], "the icon leaves the notification area")

    def test_the_first_show_after_a_hidden_start_puts_the_web_view_in_place_again(self):
        # A web view made in a hidden window may stay blank when the window first shows:
        # its bounds and visibility are given again once the window is on the screen.
        s = self.s
        w = s.start_widget("--autostart")
        s.wait_state("the window to end hidden", lambda st: st["found"] and not st["visible"], START_TIMEOUT)
        s.wait_webview()
        s.click_icon(s.one_tray_icon(), 1)
        s.wait_state("a left click to show the window", lambda st: st["visible"])

        def shown_calls():
            names = {line["call"] for line in s.standin_log()
                     if line.get("call") in ("put_IsVisible", "put_Bounds") and line.get("parent_shown")
                     and line.get("value") is not False}
            return names if names == {"put_IsVisible", "put_Bounds"} else None
        poll(shown_calls, "the bounds and visibility given while the window shows")
        s.first_menu(s.one_tray_icon())
        s.choose(3)  # 종료
        self.assertEqual(w.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
