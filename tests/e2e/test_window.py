"""The main window through a user's eyes: start, close, start at login, quit, a second start."""

import os
import unittest

from harness import SERVER, START_TIMEOUT, TITLE, WidgetTest, artifacts_dir, poll

SCREEN_W, SCREEN_H = 1280, 1024
P_MIN_SIZE, P_MAX_SIZE = 1 << 4, 1 << 5


class StartTest(WidgetTest):
    def test_window_opens_as_defined_with_one_tray_icon(self):
        w = self.start_widget()
        doc = self.loaded_doc()
        self.assertEqual(doc["href"], SERVER + "/", "main loads the compiled-in address")
        win = w.window()
        w.wait_shown()
        x = self.desktop.x

        self.assertEqual(x.text(win, "_NET_WM_NAME"), TITLE)
        gx, gy, width, height = poll(lambda: self._settled_geometry(win), "the window to be placed")
        left, right, top, bottom = self.desktop.frame_extents(win)
        self.assertEqual((width, height), (400, 780))
        # Centred: the window manager may centre the frame or the client area.
        self.assertLessEqual(abs(gx + width / 2 - SCREEN_W / 2), max(left, right) + 1, (gx, gy))
        self.assertLessEqual(abs(gy + height / 2 - SCREEN_H / 2), max(top, bottom) + 1, (gx, gy))

        state = self.desktop.net_wm_state(win)
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", state, "it has a taskbar entry")
        self.assertTrue(top > 0, "decorated: the window manager draws a title bar")
        poll(lambda: self.desktop.active_window() == win, "the window to have the focus")

        hints = x.cardinals(win, "WM_NORMAL_HINTS")
        self.assertTrue(hints and hints[0] & P_MIN_SIZE, "a minimum size is set")
        self.assertEqual((hints[5], hints[6]), (320, 480))
        if hints[0] & P_MAX_SIZE:
            self.assertGreater(min(hints[7], hints[8]), 10000, "no upper size limit")
        actions = self.desktop.x.atoms(win, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_CLOSE"):
            self.assertIn(action, actions)
        icon = x.cardinals(win, "_NET_WM_ICON") or []
        self.assertIn((32, 32), _icon_sizes(icon), "the default window icon is 32 x 32")

        icon_window = w.tray_icon()
        self.assertEqual(self.desktop.tray_icons(), [icon_window], "exactly one icon named tovarin-tray")

        self.server.wait_report("a painted frame", lambda r: r.get("event") == "painted" and r["doc"] == doc["doc"])
        self.desktop.screenshot(os.path.join(artifacts_dir(), "widget.png"))

    def _settled_geometry(self, win):
        g = self.desktop.x.geometry(win)
        return g if g and self.desktop.frame_extents(win)[2] > 0 else None

    def test_arguments_that_only_resemble_autostart_leave_the_window_shown(self):
        w = self.start_widget("--AUTOSTART", "--autostart=1", "-autostart", "autostart", "--autostart ")
        self.loaded_doc()
        w.tray_icon()
        # The setup hook ran before the page could load; the ping makes sure every
        # window change it caused has reached the X server.
        self.desktop.ping(w.window())
        self.assertTrue(w.shown())


class CloseTest(WidgetTest):
    def test_close_hides_and_the_tray_brings_back_the_same_document(self):
        w = self.start_widget()
        doc = self.loaded_doc()["doc"]
        win = w.window()
        w.wait_shown()
        icon = w.tray_icon()

        self.desktop.close_request(win)
        w.wait_shown(False)
        self.assertTrue(w.alive(), "closing only hides")
        self.assertEqual(self.desktop.tray_icons(), [icon])
        poll(lambda: self.server.run_js(doc, "return document.visibilityState")["value"] == "hidden",
             "the page to learn it is hidden")

        # A close request for the hidden window changes nothing.
        self.desktop.delete_window(win)
        self.desktop.ping(win)
        self.assertFalse(w.shown())
        self.assertTrue(w.alive())

        self.desktop.click_icon(icon, 1)
        w.wait_shown()
        poll(lambda: self.desktop.active_window() == win, "the shown window to have the focus")
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(win), "still above the others")
        poll(lambda: self.server.run_js(doc, "return document.visibilityState")["value"] == "visible",
             "the same document to be visible again")
        self.assertEqual(len(self.server.reports_of("load")), 1, "the page was not loaded again")
        self.assertEqual([r["path"] for r in self.server.requests].count("/"), 1)


class AutostartTest(WidgetTest):
    def test_autostart_ends_hidden_with_the_tray_icon_showing(self):
        w = self.start_widget("--autostart")
        self.loaded_doc()
        win = w.window()
        icon = w.tray_icon()
        self.assertFalse(w.shown(), "started at login, the window ends hidden")
        self.assertTrue(self.desktop.docked(icon))

        self.desktop.click_icon(icon, 1)
        w.wait_shown()
        poll(lambda: self.desktop.active_window() == win, "the shown window to have the focus")
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.net_wm_state(win))

    def test_autostart_among_other_arguments_also_hides(self):
        w = self.start_widget("first", "--autostart", "last")
        self.loaded_doc()
        self.desktop.ping(w.window())
        self.assertFalse(w.shown())


class QuitTest(WidgetTest):
    def _quit_and_check(self, w):
        w.choose(3)
        self.assertEqual(w.wait_exit(), 0, w.log())
        poll(lambda: not self.desktop.tray_icons(), "the tray icon to go away")

    def test_quit_from_the_menu_while_shown(self):
        w = self.start_widget()
        self.loaded_doc()
        w.wait_shown()
        self._quit_and_check(w)

    def test_quit_from_the_menu_while_hidden(self):
        w = self.start_widget("--autostart")
        self.loaded_doc()
        self.desktop.ping(w.window())
        self.assertFalse(w.shown())
        self._quit_and_check(w)


class SecondStartTest(WidgetTest):
    def test_a_second_start_is_an_independent_process(self):
        first = self.start_widget(label="first")
        first_win = first.window()
        first.wait_shown()
        second = self.start_widget(label="second")
        second_win = second.window()
        second.wait_shown()
        self.assertNotEqual(first_win, second_win)
        poll(lambda: len([i for i in self.desktop.tray_icons() if self.desktop.docked(i)]) == 2,
             "each process to dock its own tray icon", timeout=START_TIMEOUT)
        poll(lambda: len({r["doc"] for r in self.server.reports_of("load")}) == 2,
             "each window to load its own document", timeout=START_TIMEOUT)

        second.stop()
        self.assertTrue(first.alive(), "ending one leaves the other running")
        self.assertTrue(first.shown())


class SmallScreenTest(WidgetTest):
    """A screen whose work area is lower than the window with its frame."""

    screen = "1366x768x24"
    tray_reserves_edge = True  # a 32-pixel panel at the top: the work area is 736 high

    def frame_of(self, win):
        """The window's frame on the screen once the window manager has placed it."""
        g = self.desktop.x.geometry(win)
        left, right, top, bottom = self.desktop.frame_extents(win)
        if not g or top == 0:
            return None
        x, y, width, height = g
        return x - left, y - top, width + left + right, height + top + bottom

    def wait_inside(self, win, area):
        """The frame once it lies inside the work area (the widget fits the window once the
        window manager has framed it)."""
        seen = []

        def inside():
            frame = self.frame_of(win)
            seen[:] = [frame]
            if not frame:
                return None
            fx, fy, fw, fh = frame
            ax, ay, aw, ah = area
            return frame if ax <= fx and ay <= fy and fx + fw <= ax + aw and fy + fh <= ay + ah else None
        try:
            return poll(inside, "the frame to lie inside the work area")
        except AssertionError:
            self.fail(f"the frame {seen[0]} does not lie inside the work area {area}")

    def test_the_window_fits_the_work_area_and_keeps_its_width(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        area = poll(lambda: (a := self.desktop.work_area()) and a[3] < 768 and a, "the panel to reserve its strip")
        fx, fy, fw, fh = self.wait_inside(win, area)
        left, right, top, bottom = self.desktop.frame_extents(win)
        width, height = self.desktop.x.geometry(win)[2:]
        self.assertEqual(width, 400, "the width fits: it stays")
        self.assertEqual(height, area[3] - top - bottom, "as high as the work area allows")
        self.assertLessEqual(abs(fx + fw / 2 - (area[0] + area[2] / 2)), 1, "centred")
        self.desktop.screenshot(os.path.join(artifacts_dir(), "small-screen.png"))

        # Shown again from the tray, it still fits.
        icon = w.tray_icon()
        self.desktop.click_icon(icon, 1)
        w.wait_shown(False)
        self.desktop.click_icon(icon, 1)
        w.wait_shown()
        self.wait_inside(win, area)
        self.assertEqual(self.desktop.x.geometry(win)[2:], (width, height))


class NoTrayHostTest(WidgetTest):
    """Where nothing shows tray icons the window must stay reachable."""

    tray_host = False
    NOTICE = "no notification area shows the tray icon"

    def wait_notice(self, w):
        poll(lambda: self.NOTICE in w.log(), "the widget to say that no tray host shows its icon")

    def iconic(self, win):
        state = self.desktop.x.cardinals(win, "WM_STATE")
        return bool(state) and state[0] == 3

    def test_closing_minimises_instead_of_hiding(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        self.wait_notice(w)
        self.desktop.close_request(win)
        poll(lambda: self.iconic(win), "the window to be minimised")
        self.assertIn(win, self.desktop.managed_windows_of(w.pid), "still on the taskbar")
        self.assertTrue(w.alive())
        self.assertEqual(w.log().count(self.NOTICE), 1, "one line says why")

    def test_a_start_at_login_leaves_the_window_minimised(self):
        w = self.start_widget("--autostart")
        self.loaded_doc()
        win = w.window()
        self.wait_notice(w)
        poll(lambda: self.iconic(win), "the hidden window to be minimised instead")
        self.assertIn(win, self.desktop.managed_windows_of(w.pid))


def _icon_sizes(data):
    sizes, i = [], 0
    while i + 2 <= len(data):
        w, h = data[i], data[i + 1]
        sizes.append((w, h))
        i += 2 + w * h
    return sizes


if __name__ == "__main__":
    unittest.main()
