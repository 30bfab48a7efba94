"""A StatusNotifierItem watcher and host for the end-to-end tests, run as its own
process on the test's session bus: it owns org.kde.StatusNotifierWatcher, keeps the
list of registered items (dropping an item whose bus name goes away) and, unless
started with --no-host, registers itself as the one host. The tests read the items and
drive them over the bus themselves (sni.py); ending this process is a shell going away.

usage: sni_host.py [--no-host] [--refuse-items]   (DBUS_SESSION_BUS_ADDRESS names the bus)"""

import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""


class Watcher:
    def __init__(self, bus, with_host, refuse_items):
        self.bus = bus
        self.refuse_items = refuse_items
        self.items = []   # "busname/path" entries, in registration order
        self.watches = {}
        self.hosts = set()
        self.with_host = with_host
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(WATCHER_PATH, info, self.on_call, self.on_property, None)

    def emit(self, name, args=None):
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER, name, args)

    def on_call(self, bus, sender, path, interface, method, params, invocation):
        service = params.unpack()[0]
        if method == "RegisterStatusNotifierItem" and self.refuse_items:
            print("item refused:", service, flush=True)
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "items are refused here")
        elif method == "RegisterStatusNotifierItem":
            # A bus name (at the conventional path) or an object path of the caller.
            name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            entry = name + obj
            invocation.return_value(None)
            if entry not in self.items:
                self.items.append(entry)
                self.watches[entry] = Gio.bus_watch_name_on_connection(
                    bus, name, Gio.BusNameWatcherFlags.NONE, None,
                    lambda _bus, _name, e=entry: self.drop(e))
                print("item registered:", entry, flush=True)
                self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (entry,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
            self.hosts.add(service)
            self.emit("StatusNotifierHostRegistered")
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def drop(self, entry):
        if entry in self.items:
            self.items.remove(entry)
            Gio.bus_unwatch_name(self.watches.pop(entry))
            print("item unregistered:", entry, flush=True)
            self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (entry,)))

    def on_property(self, bus, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", bool(self.hosts))
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main(argv):
    with_host = "--no-host" not in argv
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    watcher = Watcher(bus, with_host, "--refuse-items" in argv)
    loop = GLib.MainLoop()

    def acquired(_bus, _name):
        if with_host:
            # The host registers with the watcher as a real one does, by its own name.
            host = f"org.kde.StatusNotifierHost-{os.getpid()}"
            Gio.bus_own_name_on_connection(bus, host, Gio.BusNameOwnerFlags.NONE, None, None)
            watcher.hosts.add(host)
            watcher.emit("StatusNotifierHostRegistered")
        print("watcher ready", flush=True)

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1:])
