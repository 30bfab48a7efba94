"""A notification area that comes after the widget, as at login: the widget keeps
running, and its icon docks once the area is there and works like any other."""

import os
import unittest

from harness import START_TIMEOUT, STEP_TIMEOUT, SessionTest, poll

# The backend's note once its retries are over and the icon waits for an area.
WAITING = "it is offered again when a notification area starts"


class TrayHostLateTest(SessionTest):
    tray_host = False  # started by the tests

    def quit_from_the_menu(self, w):
        st = self.s.first_menu(self.s.one_tray_icon())
        self.assertTrue(st["visible"], "the menu leaves the window alone")
        self.s.choose(3)  # 종료
        self.assertEqual(w.wait_exit(), 0)

    def test_widget_started_before_the_tray_host(self):
        s = self.s
        w = s.start_widget()
        s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        self.assertTrue(w.alive(), w.log())
        self.assertEqual(s.tray_icons(), [])

        s.start_tray_host()
        s.one_tray_icon()
        self.quit_from_the_menu(w)

    def test_icon_refused_until_a_notification_area_announces_itself(self):
        s = self.s
        flag = os.path.join(s.root, "refuse-icons")
        open(flag, "w").close()
        w = s.start_widget(s.windows_path(flag), exe=os.environ["TOVARIN_REFUSING_TRAY_WIDGET_EXE"])
        s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        # The first offer and every retry are refused; the widget lives on.
        poll(lambda: WAITING in w.log() or not w.alive(), "the retries to end", START_TIMEOUT)
        self.assertTrue(w.alive(), w.log())
        self.assertIn("refused", w.log())

        # A tray host alone brings no icon: Wine was never given one.
        s.start_tray_host()
        self.assertEqual(s.tray_icons(), [])
        self.assertEqual(s.state()["tray_icons"], 0)

        # The shell's broadcast that its notification area started: the icon is offered
        # again, taken, and docks.
        os.remove(flag)
        self.assertTrue(s.probe("taskbar-created")["posted"])
        s.one_tray_icon(STEP_TIMEOUT)
        self.quit_from_the_menu(w)


if __name__ == "__main__":
    unittest.main()
