"""The tray icon as a StatusNotifierItem, on a session bus with a watcher and host
(sni_host.py), read and driven over the bus as a desktop's shell does; trayer runs
beside it, so the XEmbed icon is the fallback that would show."""

import glob
import os
import shutil
import subprocess
import unittest

import sni
from gi.repository import GLib
from harness import WidgetTest, holds, poll

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "icons")
APP_ID = "com.dravenko.tovarin.widget"
TOOLTIP = "파듬 위젯 (클릭으로 표시/숨김)"
LABELS = ["표시 / 숨김", "항상 맨 위 (On/Off)", None, "종료"]  # None: the separator


def installed_icon():
    """Whether a hicolor icon of the application is installed where GTK looks for one."""
    dirs = (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share").split(":")
    return any(glob.glob(os.path.join(d, "icons", "hicolor", "*", "apps", APP_ID + ".png")) for d in dirs if d)


class StatusNotifierTest(WidgetTest):
    host_registered = True  # the test host registers itself as a host too
    refuse_items = False  # the test host's watcher answers every registration with an error

    def setUp(self):
        super().setUp()
        self.bus = sni.Bus(self.desktop.bus_address)
        self.addCleanup(self.bus.close)
        self.host = self.start_host(self.host_registered, self.refuse_items)

    def start_host(self, with_host=True, refuse_items=False):
        self.hosts_started = getattr(self, "hosts_started", 0) + 1
        host = sni.Host(self.bus, os.path.join(self.tmp, f"sni-host{self.hosts_started}.log"), with_host,
                        refuse_items)
        self.addCleanup(lambda: sni.stop_process(host.proc))
        return host

    def docked_icons(self):
        return [i for i in self.desktop.tray_icons() if self.desktop.docked(i)]

    def start(self):
        """The widget, started and loaded, and its one item once it carries the
        interactive icon (the window icon, 32 pixels) in place of the first one."""
        w = self.start_widget()
        self.loaded_doc()
        w.wait_shown()
        item = self.bus.the_item()
        poll(lambda: item.prop("IconPixmap")[0][0] == 32, "the item to take the window icon")
        return w, item


class ItemTest(StatusNotifierTest):
    def test_the_item_carries_the_identity_icon_tooltip_and_menu_and_no_xembed_icon_shows(self):
        w, item = self.start()
        self.assertEqual(item.prop("Id"), APP_ID)
        self.assertEqual(item.prop("Category"), "ApplicationStatus")
        self.assertEqual(item.prop("Status"), "Active")
        self.assertFalse(item.prop("ItemIsMenu"))
        self.assertEqual(item.prop("ToolTip")[2], TOOLTIP)
        self.assertEqual(item.prop("IconName"), APP_ID if installed_icon() else "")

        # The window icon, pixel for pixel, as ARGB32 in network byte order.
        pixmaps = item.prop("IconPixmap")
        self.assertEqual(len(pixmaps), 1)
        width, height, argb = pixmaps[0]
        self.assertEqual((width, height, bytes(argb)), sni.argb_of_png(os.path.join(ICONS, "32x32.png")))

        # The first icon (from the configuration) was replaced in place: one item, one
        # registration, for the whole start.
        self.assertEqual(len(self.host.registrations()), 1, self.host.log())
        self.assertEqual(self.docked_icons(), [], "no XEmbed icon beside the item")

        _, entries = item.menu_layout()
        self.assertEqual([props.get("label") for _, props in entries], LABELS)
        self.assertEqual(entries[2][1].get("type"), "separator")
        for _, props in entries:
            self.assertNotIn("toggle-type", props, "plain items, as in the native menu")
        self.assertTrue(all(props.get("enabled", True) for _, props in entries))
        self.assertTrue(w.alive())

    def test_an_installed_themed_icon_is_named_beside_the_pixmap(self):
        # The package's hicolor icon, as installing it puts it in place (here for the user).
        apps = os.path.join(self.home, "data", "icons", "hicolor", "32x32", "apps")
        os.makedirs(apps)
        shutil.copy(os.path.join(ICONS, "32x32.png"), os.path.join(apps, APP_ID + ".png"))
        _, item = self.start()
        self.assertEqual(item.prop("IconName"), APP_ID)
        self.assertEqual(len(item.prop("IconPixmap")), 1, "the pixmap stays for hosts without the theme")

    def test_activation_toggles_the_window_and_secondary_activation_does_nothing(self):
        w, item = self.start()
        win = w.window()
        item.activate(1200, 10)
        w.wait_shown(False)
        item.call("SecondaryActivate", 1200, 10)
        self.desktop.ping(win)
        self.assertFalse(w.shown(), "a middle click changes nothing")
        self.assertEqual(self.desktop.popup_menus(), [], "activation opens no menu")
        item.activate(1200, 10)
        w.wait_shown()
        poll(lambda: self.desktop.active_window() == win, "the shown window to have the focus")

    def test_menu_entries_act_through_their_events(self):
        w, item = self.start()
        win = w.window()
        revision, entries = item.menu_layout()

        item.click("항상 맨 위 (On/Off)")
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "always-on-top to go off")
        item.click("항상 맨 위 (On/Off)")
        poll(lambda: "_NET_WM_STATE_ABOVE" in self.desktop.net_wm_state(win), "always-on-top to come back")
        self.assertEqual(item.menu_layout(), (revision, entries), "the menu reads the same before and after")

        item.click("표시 / 숨김")
        w.wait_shown(False)
        item.click("표시 / 숨김")
        w.wait_shown()

        item.click("종료")
        self.assertEqual(w.wait_exit(), 0)
        poll(lambda: self.bus.items() == [], "the item to leave the host")

    def test_the_menu_answers_what_hosts_ask_before_and_while_showing_it(self):
        w, item = self.start()
        win = w.window()
        _, entries = item.menu_layout()
        ids = [i for i, _ in entries]
        toggle = ids[1]

        props = dict(item.menu_call("GetGroupProperties", "(aias)", (ids, ["label"]), "(a(ia{sv}))")[0])
        self.assertEqual([props[i].get("label") for i in ids], LABELS)
        self.assertEqual(item.menu_call("GetProperty", "(is)", (toggle, "label"), "(v)")[0], LABELS[1])
        self.assertEqual(item.menu_call("AboutToShow", "(i)", (0,), "(b)"), (False,), "nothing to update")
        unknown = max(ids) + 100
        self.assertEqual(item.menu_call("AboutToShowGroup", "(ai)", ([0, unknown],), "(aiai)"), ([], [unknown]))

        # A group of events: the unknown id is reported back, the click acts.
        errors = item.menu_call("EventGroup", "(a(isvu))",
                                ([(unknown, "clicked", GLib.Variant("i", 0), 0),
                                  (toggle, "clicked", GLib.Variant("i", 0), 0)],), "(ai)")
        self.assertEqual(errors, ([unknown],))
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "always-on-top to go off")
        # Hovering or opening is no choice; the separator cannot be chosen.
        for event_id, target in (("hovered", toggle), ("opened", 0), ("clicked", ids[2])):
            item.menu_call("Event", "(isvu)", (target, event_id, GLib.Variant("i", 0), 0), "()")
        holds(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win) and w.shown(),
              "the window as it was", 1)

    def test_a_host_asking_for_the_menu_gets_the_native_one_at_the_pointer(self):
        w, item = self.start()
        win = w.window()
        self.desktop.xdotool("mousemove", 1100, 10)
        item.call("ContextMenu", 1100, 10)
        poll(self.desktop.popup_menus, "the menu to open")
        self.assertTrue(w.shown(), "asking for the menu does not toggle")
        self.desktop.key("Down", "Down", "Return")
        poll(lambda: not self.desktop.popup_menus(), "the menu to close")
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "its entry to act")


class HostChangeTest(StatusNotifierTest):
    def test_the_icon_falls_back_to_xembed_when_the_host_goes_and_returns_with_a_new_one(self):
        w, item = self.start()
        self.host.stop()
        icon = poll(lambda: (lambda d: d[0] if len(d) == 1 else None)(self.docked_icons()),
                    "the XEmbed icon to dock in its place")
        self.desktop.click_icon(icon, 1)
        w.wait_shown(False)

        # A shell restarting: its watcher and host come back, and the icon goes back to it.
        self.host = self.start_host()
        item = self.bus.the_item()
        poll(lambda: self.docked_icons() == [], "the XEmbed icon to go")
        self.assertEqual(len(self.host.registrations()), 1)
        item.activate()
        w.wait_shown()
        self.assertTrue(w.alive())


class WatcherWithoutHostTest(StatusNotifierTest):
    host_registered = False

    def test_a_watcher_without_a_host_gets_no_item_until_a_host_registers(self):
        w = self.start_widget()
        self.loaded_doc()
        icon = w.tray_icon()  # exactly one docked XEmbed icon
        self.desktop.click_icon(icon, 1)
        w.wait_shown(False)
        self.assertEqual(self.bus.items(), [])

        self.bus.register_host("org.kde.StatusNotifierHost-test")
        item = self.bus.the_item()
        poll(lambda: self.docked_icons() == [], "the XEmbed icon to go")
        item.activate()
        w.wait_shown()


class RefusingWatcherTest(StatusNotifierTest):
    refuse_items = True

    def test_an_item_the_watcher_refuses_gives_way_to_the_xembed_icon(self):
        w = self.start_widget()
        self.loaded_doc()
        icon = w.tray_icon()  # exactly one docked XEmbed icon
        poll(lambda: "item refused:" in self.host.log(), "the watcher to refuse the item")
        self.assertEqual(self.bus.items(), [])
        self.assertFalse([n for n in self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ListNames", None, "(as)")[0]
                          if n.startswith("org.kde.StatusNotifierItem-")], "the refused item left the bus")
        self.desktop.click_icon(icon, 1)
        w.wait_shown(False)
        self.assertEqual(self.host.log().count("item refused:"), 1, "no second try with the same watcher")


class NoTrayHostTest(StatusNotifierTest):
    tray_host = False  # no XEmbed notification area either

    def test_without_the_host_and_without_a_notification_area_hiding_minimises(self):
        w, item = self.start()
        win = w.window()
        self.desktop.ping(win)
        self.assertNotIn("no notification area shows the tray icon", w.log(), "the item is shown")
        self.host.stop()
        poll(lambda: "no notification area shows the tray icon" in w.log(),
             "the widget to say that nothing shows its icon")
        self.desktop.close_request(win)
        poll(lambda: (self.desktop.x.cardinals(win, "WM_STATE") or [0])[0] == 3, "the window to be minimised")
        self.assertIn(win, self.desktop.managed_windows_of(w.pid), "still on the taskbar")


class ThirdPartyHostTest(WidgetTest):
    """A real StatusNotifier tray and watcher from Debian (gtk-sni-tray and
    status-notifier-watcher): the tray draws the item from its pixmap, calls Activate on a left click and shows the exported
    menu itself through the reference dbusmenu client library on a right click."""

    tray_host = False  # it is the only tray

    def setUp(self):
        super().setUp()
        self.bus = sni.Bus(self.desktop.bus_address)
        self.addCleanup(self.bus.close)
        env = {**self.desktop.env(), "DBUS_SESSION_BUS_ADDRESS": self.desktop.bus_address}
        # Its own watcher first: the tray's --watcher registers its host before that
        # watcher has exported its object, now and then, and the tray ends.
        self.watcher = self.run_tool(["status-notifier-watcher"], "status-notifier-watcher", env)
        poll(lambda: self.bus.has_owner(sni.WATCHER), "the watcher")
        self.tray = self.run_tool(["gtk-sni-tray-standalone", "--top", "--end", "--size", "32"], "gtk-sni-tray", env)

        def host_registered():
            if self.tray.poll() is not None:
                raise AssertionError(f"the tray ended:\n{self.tool_log('gtk-sni-tray')}")
            return self.bus.get(sni.WATCHER, sni.WATCHER_PATH, sni.WATCHER, "IsStatusNotifierHostRegistered")
        poll(host_registered, "the tray to register as a host")

    def run_tool(self, args, name, env):
        with open(os.path.join(self.tmp, f"{name}.log"), "wb") as log:
            proc = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(sni.stop_process, proc)
        return proc

    def tool_log(self, name):
        with open(os.path.join(self.tmp, f"{name}.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def click_item(self, button):
        # The bar spans the top edge; with --end the one item is its last square. Clicks
        # alternate between its halves, more than GTK's double-click distance apart: the
        # host takes a quick second click on the same spot as a double click and sends
        # no second Activate.
        bar = poll(lambda: self.desktop.windows_of(self.tray.pid), "the tray's bar")[0]
        _, _, width, height = self.desktop.x.geometry(bar)
        self.left_half = not getattr(self, "left_half", False)
        self.desktop.click_in(bar, width - height * (3 if self.left_half else 1) // 4, height // 2, button)

    def test_a_click_toggles_and_the_hosts_own_menu_acts_and_quits(self):
        w = self.start_widget()
        self.loaded_doc()
        win = w.window()
        w.wait_shown()
        item = self.bus.the_item()
        poll(lambda: item.prop("IconPixmap")[0][0] == 32, "the item to take the window icon")

        self.click_item(1)
        w.wait_shown(False)
        self.click_item(1)
        w.wait_shown()

        self.click_item(3)
        poll(self.desktop.popup_menus, "the host's menu to open")
        self.desktop.key("Down", "Down", "Return")
        poll(lambda: not self.desktop.popup_menus(), "the menu to close")
        poll(lambda: "_NET_WM_STATE_ABOVE" not in self.desktop.net_wm_state(win), "always-on-top to go off")

        self.click_item(3)
        poll(self.desktop.popup_menus, "the host's menu to open")
        self.desktop.key("Down", "Down", "Down", "Return")
        self.assertEqual(w.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
