"""What the widget's own local content in main may call, and that a remote frame inside
it still gets nothing."""

import json
import unittest

from harness import WidgetTest, needs_local_widget, poll


@needs_local_widget
class LocalPageTest(WidgetTest):
    page = "bridge.html"

    def setUp(self):
        super().setUp()
        self.start_at_page(self.page)

    def call(self, key, args=None, doc=None):
        code = f"return agent.invoke({json.dumps(key)}, {json.dumps(args if args is not None else {})})"
        result = self.server.run_js(doc or self.doc, code)
        self.assertTrue(result["ok"], result)
        return result["value"]

    def above(self):
        return "_NET_WM_STATE_ABOVE" in self.desktop.net_wm_state(self.win)


class LocalCommandsTest(LocalPageTest):
    def test_visibility_toggles_and_answers_the_new_state(self):
        self.assertEqual(self.call("toggle_visibility"), {"ok": True, "value": False})
        self.w.wait_shown(False)
        # Extra arguments are ignored.
        self.assertEqual(self.call("toggle_visibility", {"extra": 1}), {"ok": True, "value": True})
        self.w.wait_shown()
        poll(lambda: self.desktop.active_window() == self.win, "the shown window to have the focus")
        self.assertTrue(self.above())

    def test_always_on_top_toggles_and_answers_the_new_state(self):
        self.assertTrue(self.above())
        self.assertEqual(self.call("toggle_always_on_top"), {"ok": True, "value": False})
        poll(lambda: not self.above(), "always-on-top to go off")
        self.assertEqual(self.call("toggle_always_on_top"), {"ok": True, "value": True})
        poll(self.above, "always-on-top to come back")

    def test_opacity_and_unknown_names_fail_with_their_texts(self):
        g = self.desktop.x.geometry(self.win)
        for value in (0.5, 0, 1, 7):
            with self.subTest(opacity=value):
                self.assertEqual(self.call("set_window_opacity", {"opacity": value}),
                                 {"ok": False, "error": "window opacity not yet implemented (P1)"})
        self.assertEqual(self.call("set_window_opacity"),
                         {"ok": False, "error": "command set_window_opacity missing required key opacity"})
        for bad in ("0.5", None):
            with self.subTest(opacity=bad):
                result = self.call("set_window_opacity", {"opacity": bad})
                self.assertFalse(result["ok"])
                self.assertTrue(result["error"].startswith(
                    "invalid args `opacity` for command `set_window_opacity`: "), result)
        for name in ("toggle_visibility ", "Toggle_Visibility", "toggle-visibility"):
            with self.subTest(name=name):
                self.assertEqual(self.call(name), {"ok": False, "error": f"Command {name} not found"})
        self.desktop.ping(self.win)
        self.assertTrue(self.w.shown())
        self.assertEqual(self.desktop.x.geometry(self.win), g)
        self.assertIsNone(self.desktop.x.cardinals(self.win, "_NET_WM_WINDOW_OPACITY"))

    def test_granted_and_refused_facility_operations(self):
        self.assertEqual(self.call("plugin:autostart|is_enabled"), {"ok": True, "value": False})
        for key in ("plugin:window|set_title", "plugin:opener|open_path"):
            with self.subTest(key=key):
                self.assertEqual(self.call(key, {"title": "x", "path": "/etc/hostname"}),
                                 {"ok": False, "error": f"Command {key} not allowed by ACL"})


class RemoteFrameTest(LocalPageTest):
    page = "frame.html"

    def test_a_remote_frame_inside_local_content_is_refused(self):
        frame = self.server.wait_report("the remote frame's load",
                                        lambda r: r.get("event") == "load" and not r.get("top"))
        self.assertTrue(frame["href"].startswith("http://127.0.0.1:47831/"))
        for key in ("toggle_visibility", "plugin:window|hide", "plugin:autostart|enable"):
            with self.subTest(key=key):
                self.assertEqual(self.call(key, doc=frame["doc"]),
                                 {"ok": False, "error": f"Command {key} not allowed by ACL"})
        self.desktop.ping(self.win)
        self.assertTrue(self.w.shown())
        self.assertTrue(self.above())
        # The local page around it keeps its rights.
        self.assertEqual(self.call("plugin:autostart|is_enabled"), {"ok": True, "value": False})


class NoTrayHostLocalTest(LocalPageTest):
    """Without a tray host hiding minimises; showing again must count at once, since the
    focus that follows is refused for a hidden window."""

    tray_host = False

    def iconic(self):
        state = self.desktop.x.cardinals(self.win, "WM_STATE")
        return bool(state) and state[0] == 3

    def test_visibility_toggles_through_minimising(self):
        poll(lambda: "no notification area shows the tray icon" in self.w.log(),
             "the widget to say that no tray host shows its icon")
        self.assertEqual(self.call("toggle_visibility"), {"ok": True, "value": False})
        poll(self.iconic, "the window to be minimised")
        self.assertEqual(self.call("toggle_visibility"), {"ok": True, "value": True})
        poll(lambda: not self.iconic() and self.w.shown(), "the window to be shown again")
        poll(lambda: self.desktop.active_window() == self.win, "the shown window to have the focus")


if __name__ == "__main__":
    unittest.main()
