"""The notification-area icon under Wine: a left release toggles the window, a right
release opens the menu, and the menu's entries act."""

import unittest

from harness import START_TIMEOUT, SessionTest


class TrayTest(SessionTest):

    def visible(self, value, what):
        return self.s.wait_state(what, lambda st: st["found"] and st["visible"] == value and not st["menu"])

    def test_clicks_and_menu(self):
        s = self.s
        w = s.start_widget()
        s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        icon = s.one_tray_icon()

        # A right release opens the menu and does not toggle the window.
        st = s.first_menu(icon)
        self.assertTrue(st["visible"], "a right click leaves the window alone")

        # The press alone does nothing; the release toggles. (A toggle on the press as
        # well would leave the window shown after the release.)
        s.press_icon(icon, 1)
        s.release(1)
        self.visible(False, "a left release to hide the window")
        s.click_icon(icon, 1)
        st = self.visible(True, "a left release to show the window")
        self.assertTrue(st["topmost"], st)

        s.click_icon(icon, 3)
        st = s.wait_state("the menu to open", lambda st: st["menu"])
        self.assertTrue(st["visible"], "a right click leaves the window alone")
        s.screenshot("tray-menu.png")  # for a person to check the Korean labels
        s.key("Escape")
        self.visible(True, "the menu to close")

        s.choose(1)  # 표시 / 숨김
        self.visible(False, "show/hide to hide the window")
        s.choose(1)
        self.visible(True, "show/hide to show the window")

        s.choose(2)  # 항상 맨 위 (On/Off)
        s.wait_state("always-on-top to go off", lambda st: not st["topmost"] and not st["menu"])
        s.choose(2)
        s.wait_state("always-on-top to come back", lambda st: st["topmost"] and not st["menu"])

        self.assertEqual(len(s.tray_icons()), 1)
        self.assertTrue(w.alive())


if __name__ == "__main__":
    unittest.main()
