"""Just enough Xlib through ctypes to read window state and watch events, without
spawning a process per query (xprop/xwininfo) while polling."""

import ctypes
import ctypes.util

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

IS_UNMAPPED, IS_UNVIEWABLE, IS_VIEWABLE = 0, 1, 2
UNMAP_NOTIFY, MAP_NOTIFY, CLIENT_MESSAGE = 18, 19, 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20


class WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class AnyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
    ]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", AnyEvent), ("client", ClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows come and go while we look at them; a BadWindow must not end the test run.
_ignore_errors = _ERROR_HANDLER(lambda display, error: 0)

_lib.XOpenDisplay.restype = ctypes.c_void_p
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_lib.XDefaultRootWindow.restype = Window
_lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_lib.XInternAtom.restype = Atom
_lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.XGetAtomName.restype = ctypes.c_void_p
_lib.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_lib.XQueryTree.argtypes = [
    ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(WindowAttributes)]
_lib.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
_lib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
_lib.XPending.argtypes = [ctypes.c_void_p]
_lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
_lib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
_lib.XFlush.argtypes = [ctypes.c_void_p]
_lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.XGetSelectionOwner.restype = Window
_lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
_lib.XSetErrorHandler(_ignore_errors)

_ANY_PROPERTY_TYPE = 0


class Display:
    def __init__(self, name):
        self._d = _lib.XOpenDisplay(name.encode())
        if not self._d:
            raise RuntimeError(f"cannot open display {name}")
        self.root = _lib.XDefaultRootWindow(self._d)
        self._atoms = {}

    def close(self):
        if self._d:
            _lib.XCloseDisplay(self._d)
            self._d = None

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = _lib.XInternAtom(self._d, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        p = _lib.XGetAtomName(self._d, atom)
        if not p:
            return None
        name = ctypes.string_at(p).decode()
        _lib.XFree(p)
        return name

    def selection_owner(self, name):
        return _lib.XGetSelectionOwner(self._d, self.atom(name))

    def _property(self, window, name):
        actual_type, fmt = Atom(), ctypes.c_int()
        nitems, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _lib.XGetWindowProperty(self._d, window, self.atom(name), 0, 1 << 20, 0, _ANY_PROPERTY_TYPE,
                                         ctypes.byref(actual_type), ctypes.byref(fmt), ctypes.byref(nitems),
                                         ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None, None
        try:
            if fmt.value == 8:
                return fmt.value, ctypes.string_at(data.value, nitems.value)
            if fmt.value == 16:
                return fmt.value, list((ctypes.c_short * nitems.value).from_address(data.value))
            # Format 32 comes as C longs.
            return fmt.value, list((ctypes.c_ulong * nitems.value).from_address(data.value))
        finally:
            _lib.XFree(data)

    def text(self, window, name):
        fmt, value = self._property(window, name)
        return value.decode("utf-8", "replace") if fmt == 8 else None

    def cardinals(self, window, name):
        fmt, value = self._property(window, name)
        return value if fmt == 32 else None

    def atoms(self, window, name):
        values = self.cardinals(window, name) or []
        return [self.atom_name(a) for a in values]

    def children(self, window):
        root, parent = Window(), Window()
        kids, n = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not _lib.XQueryTree(self._d, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                               ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            _lib.XFree(kids)
        return out

    def walk(self, window=None, depth=4):
        """Every window below `window` (the root by default), breadth first."""
        level = [window or self.root]
        for _ in range(depth):
            nxt = []
            for w in level:
                nxt.extend(self.children(w))
            yield from nxt
            level = nxt

    def attributes(self, window):
        a = WindowAttributes()
        if not _lib.XGetWindowAttributes(self._d, window, ctypes.byref(a)):
            return None
        return a

    def viewable(self, window):
        a = self.attributes(window)
        return a is not None and a.map_state == IS_VIEWABLE

    def geometry(self, window):
        """(x, y, width, height) with x, y relative to the root."""
        a = self.attributes(window)
        if a is None:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        _lib.XTranslateCoordinates(self._d, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(child))
        return x.value, y.value, a.width, a.height

    def select(self, window, mask):
        _lib.XSelectInput(self._d, window, mask)
        _lib.XFlush(self._d)

    def events(self):
        """Events queued so far, without blocking."""
        out = []
        _lib.XSync(self._d, 0)
        while _lib.XPending(self._d):
            e = Event()
            _lib.XNextEvent(self._d, ctypes.byref(e))
            out.append(e)
        return out

    def send_client_message(self, window, message_type, data, target=None, mask=0):
        e = Event()
        e.client.type = CLIENT_MESSAGE
        e.client.window = window
        e.client.message_type = self.atom(message_type)
        e.client.format = 32
        for i, v in enumerate(data[:5]):
            e.client.data[i] = v
        _lib.XSendEvent(self._d, target or window, 0, mask, ctypes.byref(e))
        _lib.XFlush(self._d)
