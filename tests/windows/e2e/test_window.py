"""The main window under Wine: title, size, topmost, frame, centring; one tray icon;
a close request hides it and the process lives on; quit from the shown state; another
program (the installer) ends it cleanly through its message window."""

import base64
import json
import unittest

from harness import START_TIMEOUT, TITLE, SessionTest


class WindowTest(SessionTest):

    def test_window_close_and_quit(self):
        s = self.s
        w = s.start_widget()
        st = s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        s.wait_webview()
        self.assertEqual(st["title"], TITLE)
        self.assertEqual(st["windows"], 1)
        # 400 x 780 logical pixels, scaled by the screen's dots per inch.
        scale = st["dpi"] / 96
        self.assertEqual(st["client"], [round(400 * scale), round(780 * scale)])
        self.assertTrue(st["topmost"], st)
        self.assertTrue(st["appwindow"], "the window has a taskbar button")
        self.assertTrue(st["caption"] and st["sizable"], "standard, resizable frame")
        # The minimum is 320 x 480 of client area: the frame comes on top.
        left, top, right, bottom = st["outer"]
        frame_w, frame_h = right - left - st["client"][0], bottom - top - st["client"][1]
        self.assertEqual(st["min_track"], [round(320 * scale) + frame_w, round(480 * scale) + frame_h])
        wl, wt, wr, wb = st["work"]
        self.assertLessEqual(abs((left + right) - (wl + wr)), 2, f"centred horizontally: {st}")
        self.assertLessEqual(abs((top + bottom) - (wt + wb)), 2, f"centred vertically: {st}")

        st = s.first_menu(s.one_tray_icon())
        self.assertTrue(st["visible"], "the menu leaves the window alone")
        s.screenshot("window.png")

        # A close request hides the window; the process and the window itself stay.
        self.assertTrue(s.probe("close")["posted"])
        s.wait_state("the close request to hide the window", lambda st: st["found"] and not st["visible"])
        self.assertTrue(w.alive(), "the process lives on after a close request")
        self.assertEqual(s.state()["windows"], 1)

        # The tray icon brings it back, still on top.
        s.click_icon(s.one_tray_icon(), 1)
        st = s.wait_state("a left click to show the window again", lambda st: st["visible"])
        self.assertTrue(st["topmost"], st)

        s.choose(3)  # 종료
        self.assertEqual(w.wait_exit(), 0)

    def test_another_program_ends_it(self):
        s = self.s
        w = s.start_widget()
        s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        s.one_tray_icon()
        self.assertEqual(s.probe("end"), {"found": True, "posted": True})
        self.assertEqual(w.wait_exit(), 0)
        self.assertEqual(s.tray_icons(), [], "the icon leaves the notification area")
        self.assertEqual(s.state()["windows"], 0)


class ScaledSmallScreenTest(SessionTest):
    """A 1366x768 screen at 150 %: the widget draws at the screen's DPI itself (the system
    does not stretch its bitmap), reports that scale to the page, and its 780-pixel
    client area with its frame shrinks to what the work area leaves, title bar inside."""
    screen = "1366x768x24"
    dpi = 144

    def test_the_window_is_sharp_and_fits_the_work_area(self):
        s = self.s
        w = s.start_widget(script=[{"type": "resource", "uri": "ipc://localhost/plugin%3Awindow%7Cscale_factor",
                                    "method": "POST", "headers": {"Origin": "tovarin://localhost"}, "body": "{}",
                                    "context": "fetch", "id": "scale"}])
        st = s.wait_state("the main window to show", lambda st: st["found"] and st["visible"], START_TIMEOUT)
        # (Wine answers another process's GetDpiForWindow unreliably: the widget's own
        # scale, asked by the page below, tells the DPI it draws at.)
        self.assertEqual((st["dpi"], st["awareness"]), (144, 2), f"per-monitor DPI aware: {st}")
        client_w, client_h = st["client"]
        self.assertEqual(client_w, 600, "400 logical pixels at 150 %")
        left, top, right, bottom = st["outer"]
        wl, wt, wr, wb = st["work"]
        self.assertTrue(wl <= left and wt <= top and right <= wr and bottom <= wb, f"frame inside the work area: {st}")
        self.assertGreaterEqual(client_h, 480 * 1.5 - 1, "never below the least height")
        self.assertLess(client_h, 780 * 1.5, "shrunk to fit")
        log = s.wait_standin("the page's question", lambda line: line.get("id") == "scale" and "result" in line)
        scale = next(line for line in log if line.get("id") == "scale" and "result" in line)
        self.assertEqual(json.loads(base64.b64decode(scale["body_base64"])), 1.5)
        s.first_menu(s.one_tray_icon())
        s.choose(3)  # 종료
        self.assertEqual(w.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
