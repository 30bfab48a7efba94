"""StatusNotifierItem tests' side of the session bus: starts the test host (sni_host.py)
and reads and drives the registered items and their exported menus, as a desktop's
shell does."""

import os
import subprocess
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

from harness import poll, stop_process  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Host:
    """The test host as its own process; stop() is the shell going away."""

    def __init__(self, bus, log_path, with_host=True, refuse_items=False):
        self.bus = bus
        self.log_path = log_path
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address, "PYTHONUNBUFFERED": "1"}
        with open(log_path, "ab") as log:
            self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_host.py"),
                                          *([] if with_host else ["--no-host"]),
                                          *(["--refuse-items"] if refuse_items else [])],
                                         env=env, stdout=log, stderr=subprocess.STDOUT)
        poll(lambda: self.bus.has_owner(WATCHER) or self.proc.poll() is not None, "the test host to own the watcher")
        if self.proc.poll() is not None:
            raise AssertionError(f"the test host ended:\n{self.log()}")

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def registrations(self):
        return [line.split(": ", 1)[1] for line in self.log().splitlines() if line.startswith("item registered: ")]

    def stop(self):
        stop_process(self.proc)
        poll(lambda: not self.bus.has_owner(WATCHER), "the watcher's name to go")


class Bus:
    """A client of the test's session bus."""

    def __init__(self, address):
        self.address = address
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def close(self):
        self.conn.close_sync(None)

    def call(self, name, path, interface, method, args=None, reply="()"):
        result = self.conn.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                     Gio.DBusCallFlags.NO_AUTO_START, 10000, None)
        return result.unpack()

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)), "(b)")[0]

    def get(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), "(v)")[0]

    def items(self):
        """The watcher's registered items ("busname/path"), or [] without a watcher."""
        if not self.has_owner(WATCHER):
            return []
        return list(self.get(WATCHER, WATCHER_PATH, WATCHER, "RegisteredStatusNotifierItems"))

    def the_item(self):
        """The one registered item, waiting for it."""
        found = poll(lambda: (lambda i: i if len(i) == 1 else None)(self.items()), "exactly one registered item")
        return Item(self, found[0])

    def register_host(self, name):
        self.call(WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierHost", GLib.Variant("(s)", (name,)))


class Item:
    def __init__(self, bus, entry):
        self.bus = bus
        # Watchers list "busname/path", or the bus name alone for the usual path.
        slash = entry.find("/")
        self.name, self.path = (entry[:slash], entry[slash:]) if slash > 0 else (entry, "/StatusNotifierItem")

    def prop(self, name):
        return self.bus.get(self.name, self.path, ITEM, name)

    def call(self, method, *args, sig="(ii)"):
        return self.bus.call(self.name, self.path, ITEM, method, GLib.Variant(sig, args))

    def activate(self, x=0, y=0):
        self.call("Activate", x, y)

    def menu_call(self, method, sig, args, reply):
        return self.bus.call(self.name, self.prop("Menu"), MENU, method, GLib.Variant(sig, args), reply)

    def menu_layout(self):
        """(revision, [(id, properties) of the root's children])."""
        revision, (_, _, children) = self.bus.call(
            self.name, self.prop("Menu"), MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return revision, [(child[0], child[1]) for child in children]

    def click(self, label):
        """Sends the host's "clicked" event for the menu entry labelled `label`."""
        _, entries = self.menu_layout()
        ids = [i for i, props in entries if props.get("label") == label]
        if len(ids) != 1:
            raise AssertionError(f"no single menu entry {label!r} in {entries}")
        self.bus.call(self.name, self.prop("Menu"), MENU, "Event",
                      GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))


def argb_of_png(path):
    """The image file's pixels as the protocol sends them: (width, height, ARGB bytes)."""
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    out = bytearray()
    for y in range(h):
        row = data[y * stride:y * stride + w * 4]
        for x in range(0, w * 4, 4):
            r, g, b, a = row[x:x + 4]
            out += bytes((a, r, g, b))
    return w, h, bytes(out)
