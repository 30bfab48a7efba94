"""The tray icon and its menu, driven with real clicks and keys."""

import os
import unittest

import xlib
from harness import WidgetTest, artifacts_dir, poll


class LeftButtonTest(WidgetTest):
    def test_left_release_toggles_without_a_menu(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        icon = w.tray_icon()

        self.desktop.click_icon(icon, 1)
        w.wait_shown(False)
        self.desktop.ping(win)
        self.assertEqual(self.desktop.popup_menus(), [], "a left click opens no menu")

        self.desktop.click_icon(icon, 1)
        w.wait_shown()
        poll(lambda: self.desktop.active_window() == win, "the shown window to have the focus")
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(win), "above the others after showing")
        self.assertEqual(self.desktop.popup_menus(), [])

    def test_a_press_alone_does_nothing_until_the_release(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        icon = w.tray_icon()

        self.desktop.press_icon(icon, 1)
        self.desktop.ping(win)
        self.assertTrue(w.shown(), "a left press does not toggle")
        self.assertEqual(self.desktop.popup_menus(), [])
        self.desktop.release(1)
        w.wait_shown(False)

        self.desktop.press_icon(icon, 3)
        self.desktop.ping(win)
        self.assertEqual(self.desktop.popup_menus(), [], "a right press opens no menu")
        self.assertFalse(w.shown())
        self.desktop.release(3)
        poll(self.desktop.popup_menus, "the menu to open on the right release")
        self.desktop.key("Escape")
        poll(lambda: not self.desktop.popup_menus(), "the menu to close")
        self.assertFalse(w.shown())

    def test_a_double_click_is_two_toggles_and_nothing_more(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        icon = w.tray_icon()
        self.desktop.x.select(win, xlib.STRUCTURE_NOTIFY_MASK)
        self.desktop.x.events()

        self.desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", "--repeat", 2, "--delay", 60, 1)
        changes = []

        def shown_again():
            # The window's own notifications; not the copies sent to the root on withdrawal.
            changes.extend(e.type for e in self.desktop.x.events()
                           if e.type in (xlib.MAP_NOTIFY, xlib.UNMAP_NOTIFY) and e.any.event == win
                           and not e.any.send_event)
            return changes.count(xlib.MAP_NOTIFY) >= 1
        poll(shown_again, "the window to be hidden and shown again")
        self.desktop.ping(win)
        shown_again()
        self.assertEqual(changes, [xlib.UNMAP_NOTIFY, xlib.MAP_NOTIFY])
        self.assertTrue(w.shown())


class MenuTest(WidgetTest):
    def test_menu_entries_act_in_order(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()

        menu = w.open_menu()
        self.assertEqual(len(menu), 1)
        self.desktop.screenshot(os.path.join(artifacts_dir(), "tray-menu.png"))
        self.desktop.key("Escape")
        poll(lambda: not self.desktop.popup_menus(), "the menu to close")
        self.assertTrue(w.shown(), "dismissing the menu changes nothing")

        # First entry: show / hide.
        w.choose(1)
        w.wait_shown(False)
        w.choose(1)
        w.wait_shown()
        poll(lambda: self.desktop.active_window() == win, "the shown window to have the focus")

        # Second entry: always on top, off and on again.
        w.choose(2)
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "always-on-top to go off")
        self.assertTrue(w.shown())
        w.choose(2)
        poll(lambda: "_NET_WM_STATE_ABOVE" in self.desktop.net_wm_state(win), "always-on-top to come back")

        # Hidden and shown while off: it stays off (the widget's own flag survives).
        w.choose(2)
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "always-on-top to go off")
        w.choose(1)
        w.wait_shown(False)
        w.choose(1)
        w.wait_shown()
        self.desktop.ping(win)
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(win))

        # After the separator: quit.
        w.choose(3)
        self.assertEqual(w.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
