"""Started at login ("--autostart") under Wine: the window ends hidden with the tray icon
in place, and quit from the hidden state ends the process with status 0."""

import unittest

from harness import START_TIMEOUT, SessionTest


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


if __name__ == "__main__":
    unittest.main()
