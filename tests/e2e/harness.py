"""End-to-end harness: a private X display with a window manager and a tray host, a
local HTTP server standing in for the hosted application, and the real widget.

Everything waits by polling with a deadline; nothing sleeps a fixed time."""

import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

import xlib
import xsession

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 47831
SERVER = f"http://127.0.0.1:{PORT}"
TITLE = "파듬 · 학급활동 키트"
TRAY_ID = "tovarin-tray"
START_TIMEOUT = float(os.environ.get("TOVARIN_E2E_START_TIMEOUT", "60"))
STEP_TIMEOUT = float(os.environ.get("TOVARIN_E2E_STEP_TIMEOUT", "20"))
# How AddressSanitizer and UndefinedBehaviorSanitizer begin a report.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ")


# For tests of local content: they need a build whose main window starts at the local
# page e2e-start.html, since the engine lets no remote page navigate to the local origin.
needs_local_widget = unittest.skipUnless(os.environ.get("TOVARIN_WIDGET_LOCAL"),
                                         "no widget build that starts at local content (TOVARIN_WIDGET_LOCAL)")


def poll(fn, what, timeout=STEP_TIMEOUT, interval=0.02):
    """Calls fn until it returns something truthy; fails the test after `timeout`."""
    return xsession.poll(fn, what, timeout, interval=interval, max_interval=0.2)


def holds(fn, what, seconds, interval=0.1):
    """Checks fn for `seconds`; fails the test as soon as it returns something falsy
    (for what must not happen, such as a retry that a timer would start)."""
    deadline = time.monotonic() + seconds
    while True:
        if not fn():
            raise AssertionError(f"no longer true: {what}")
        if time.monotonic() > deadline:
            return
        time.sleep(interval)


def artifacts_dir():
    path = os.environ.get("TOVARIN_E2E_ARTIFACTS") or os.path.join(HERE, "artifacts")
    os.makedirs(path, exist_ok=True)
    return path


# ---------------------------------------------------------------------------
# The stand-in for the hosted application


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_OPTIONS(self):
        self._send(204, headers=[("Access-Control-Allow-Methods", "GET, POST"),
                                 ("Access-Control-Allow-Headers", "Content-Type")])

    def do_GET(self):
        server = self.server.owner
        url = urllib.parse.urlsplit(self.path)
        args = urllib.parse.parse_qs(url.query)
        server.record_request(self, url.path)
        if url.path == "/" and server.document_status:
            self._send(server.document_status, b"the hosted application is not well", headers=[("Retry-After", "1")])
            return
        if url.path == "/poll":
            command = server.next_command(args.get("doc", [""])[0], timeout=10)
            if command is None:
                self._send(204)
            else:
                self._send(200, json.dumps(command).encode(), "application/json")
            return
        if url.path == "/file":
            # Content for the page to save: with a name, as an attachment under that name.
            body = args.get("body", [""])[0].encode()
            headers = []
            if "name" in args:
                headers.append(("Content-Disposition", 'attachment; filename="%s"' % args["name"][0]))
            if "cut" in args:
                # Announces twice what it sends, then hangs up: a transfer that breaks off.
                self.send_response(200)
                self.send_header("Content-Length", str(2 * len(body)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                self.close_connection = True
                return
            self._send(200, body, headers=headers)
            return
        if url.path == "/slow":
            # A document that keeps the engine waiting `after` seconds: with trickle=1 its
            # head comes at once and the rest then (a page that stops its own load),
            # otherwise nothing comes before then.
            after = float(args.get("after", ["30"])[0])
            head = server.page("slow.html")
            if "trickle" in args:
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                # More than the 512 bytes the engine's network layer holds back to sniff
                # a response's type, so that the head arrives at once.
                head += b"<!--" + b" " * 600 + b"-->\n"
                self.wfile.write(b"%x\r\n%s\r\n" % (len(head), head))
                self.wfile.flush()
                time.sleep(after)
                rest = b"<p>the rest</p></body></html>"
                self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(rest), rest))
                return
            time.sleep(after)
            self._send(200, head + b"</body></html>", "text/html; charset=utf-8")
            return
        if url.path == "/plan":
            self._send(200, json.dumps(server.plan).encode(), "application/json")
            return
        name = server.root_page if url.path == "/" else url.path.lstrip("/")
        body = server.page(name)
        if body is None:
            self._send(404, b"not found")
            return
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8"}
        self._send(200, body, types.get(os.path.splitext(name)[1], "application/octet-stream"))

    def do_POST(self):
        server = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        url = urllib.parse.urlsplit(self.path)
        try:
            data = json.loads(raw or b"null")
        except ValueError:
            data = {"unparsable": raw.decode("utf-8", "replace")}
        if url.path == "/report":
            server.add_report(data, self)
        elif url.path == "/result":
            server.add_result(data)
        self._send(204)


class _QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page that goes away mid-request (its process ended) is no server fault.
        import sys
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class StandInServer:
    """Serves the hosted pages (tests/e2e/hosted) and the shared page agent, and records
    what the pages report."""

    def __init__(self):
        self._lock = threading.Condition()
        self.reports = []
        self.requests = []
        self.results = {}
        self.root_page = "index.html"
        self.plan = {}
        self.document_status = None  # answers the root document with this status when set
        self._commands = {}
        self._httpd = None
        self.up()

    def up(self):
        """Listens on the hosted address (again)."""
        if self._httpd:
            return
        self._httpd = _QuietServer(("127.0.0.1", PORT), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.owner = self
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def down(self):
        """Stops listening: connections to the hosted address are refused."""
        if not self._httpd:
            return
        self._httpd.shutdown()
        self._httpd.server_close()
        self._httpd = None

    def close(self):
        self.down()

    def reset(self, root_page="index.html", plan=None):
        with self._lock:
            self.reports.clear()
            self.requests.clear()
            self.results.clear()
            self._commands.clear()
            self.root_page = root_page
            self.plan = plan or {}
            self.document_status = None
        self.up()

    @staticmethod
    def page(name):
        if ".." in name.split("/"):
            return None
        # The page agent is shared with the local (test asset) pages.
        for folder in ("hosted", "local"):
            path = os.path.join(HERE, folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        return None

    def record_request(self, handler, path):
        with self._lock:
            self.requests.append({"path": path, "cookie": handler.headers.get("Cookie"),
                                  "origin": handler.headers.get("Origin"), "time": time.monotonic()})
            self._lock.notify_all()

    def add_report(self, data, handler):
        if not isinstance(data, dict):
            data = {"value": data}
        data["_origin"] = handler.headers.get("Origin")
        data["_cookie"] = handler.headers.get("Cookie")
        data["_time"] = time.monotonic()
        with self._lock:
            self.reports.append(data)
            self._lock.notify_all()

    def add_result(self, data):
        with self._lock:
            self.results[data.get("id")] = data
            self._lock.notify_all()

    def next_command(self, doc, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                q = self._commands.get(doc)
                if q:
                    return q.pop(0)
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def wait_report(self, what, match, timeout=STEP_TIMEOUT):
        """The first report for which match(report) is true, waiting for it."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self.reports:
                    if match(r):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for the page to report {what}; "
                                         f"reports so far: {self.reports}")
                self._lock.wait(left)

    def reports_of(self, event):
        with self._lock:
            return [r for r in self.reports if r.get("event") == event]

    def send_js(self, doc, js):
        """Queues `js` for the document `doc` without waiting for a result (for scripts
        that end their own document)."""
        with self._lock:
            self._commands.setdefault(doc, []).append({"id": uuid.uuid4().hex, "js": js})
            self._lock.notify_all()

    def run_js(self, doc, js, timeout=STEP_TIMEOUT):
        """Runs `js` (an async function body) in the document `doc` and returns its
        {ok, value | error} result."""
        command = {"id": uuid.uuid4().hex, "js": js}
        deadline = time.monotonic() + timeout
        with self._lock:
            self._commands.setdefault(doc, []).append(command)
            self._lock.notify_all()
            while command["id"] not in self.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for the page to run: {js}")
                self._lock.wait(left)
            return self.results.pop(command["id"])


_server = None


def server():
    global _server
    if _server is None:
        _server = StandInServer()
    return _server


# ---------------------------------------------------------------------------
# The desktop: Xvfb, openbox, trayer, a session bus


class Desktop(xsession.XInput):
    def __init__(self, root, tray_host=True, screen="1280x1024x24", tray_reserves_edge=False):
        self.root = root
        self.bus_address = None
        self._procs = []
        xvfb, self.display = xsession.start_xvfb(self._log("xvfb"), screen)
        self._procs.append(xvfb)
        self.x = xlib.Display(self.display)
        env = self.env()
        self._procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=self._log("openbox")))
        poll(lambda: self.x.cardinals(self.x.root, "_NET_SUPPORTING_WM_CHECK"), "openbox to manage the screen")
        if not tray_host:
            return
        self._procs.append(xsession.start_trayer(env, self._log("trayer"), tray_reserves_edge))
        poll(lambda: self.x.selection_owner("_NET_SYSTEM_TRAY_S0"), "trayer to own the system tray")

    def _log(self, name):
        return open(os.path.join(self.root, f"{name}.log"), "wb")

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def close(self):
        self.x.close()
        for p in reversed(self._procs):
            stop_process(p)

    # -- queries -----------------------------------------------------------

    def windows_of(self, pid, title=None):
        """Top-level client windows of process `pid` (mapped or not)."""
        out = []
        for w in self.x.walk(depth=3):
            pids = self.x.cardinals(w, "_NET_WM_PID")
            if not pids or pids[0] != pid:
                continue
            a = self.x.attributes(w)
            if a is None or a.override_redirect:
                continue
            name = self.x.text(w, "_NET_WM_NAME")
            if title is not None and name != title:
                continue
            # Skips GDK's hidden client-leader window, which carries no window type.
            if not self.x.cardinals(w, "_NET_WM_WINDOW_TYPE"):
                continue
            out.append(w)
        return out

    def managed_windows_of(self, pid):
        """Windows of `pid` that the window manager shows (its client list)."""
        clients = self.x.cardinals(self.x.root, "_NET_CLIENT_LIST") or []
        return [w for w in clients if (self.x.cardinals(w, "_NET_WM_PID") or [None])[0] == pid]

    def popup_menus(self):
        """Viewable pop-up menu windows (override-redirect, typed as menus by GTK)."""
        out = []
        for w in self.x.children(self.x.root):
            a = self.x.attributes(w)
            if a is None or not a.override_redirect or a.map_state != xlib.IS_VIEWABLE:
                continue
            types = self.x.atoms(w, "_NET_WM_WINDOW_TYPE")
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in types or "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" in types:
                out.append(w)
        return out

    def active_window(self):
        value = self.x.cardinals(self.x.root, "_NET_ACTIVE_WINDOW")
        return value[0] if value else 0

    def net_wm_state(self, window):
        return self.x.atoms(window, "_NET_WM_STATE")

    def work_area(self):
        """The window manager's work area of the first desktop: (x, y, width, height)."""
        return tuple((self.x.cardinals(self.x.root, "_NET_WORKAREA") or [])[:4]) or None

    def frame_extents(self, window):
        return self.x.cardinals(window, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0]

    def tray_icons(self):
        """X windows named exactly like the widget's tray icon, found as a user's tools do."""
        r = subprocess.run(["xdotool", "search", "--name", f"^{TRAY_ID}$"], env=self.env(),
                           capture_output=True, text=True)
        return [int(line) for line in r.stdout.split()]

    def docked(self, icon):
        """True when `icon` is shown inside trayer's panel."""
        if not self.x.viewable(icon):
            return False
        x, y, w, h = self.x.geometry(icon)
        return y < 40 and w > 0 and h > 0

    # -- actions -----------------------------------------------------------

    def click_in(self, window, x, y, button=1, modifiers=()):
        args = ["mousemove", "--window", window, int(x), int(y)]
        for m in modifiers:
            args += ["keydown", m]
        args += ["click", button]
        for m in modifiers:
            args += ["keyup", m]
        self.xdotool(*args)

    def close_request(self, window):
        """The window manager's close: a WM_DELETE_WINDOW message to the client."""
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=self.env(), check=True, capture_output=True)

    def delete_window(self, window):
        """A bare WM_DELETE_WINDOW, as the window manager sends it; also reaches a hidden
        window, which the window manager no longer manages."""
        self.x.send_client_message(window, "WM_PROTOCOLS", [self.x.atom("WM_DELETE_WINDOW"), 0])

    def ping(self, window, timeout=STEP_TIMEOUT):
        """Sends _NET_WM_PING to the client and waits for its answer. The client reads
        its X events in order, so by then it has taken every input event sent before."""
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        self.x.select(self.x.root, xlib.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.events()
        self.x.send_client_message(window, "WM_PROTOCOLS", [self.x.atom("_NET_WM_PING"), stamp, window])

        def answered():
            for e in self.x.events():
                if e.type == xlib.CLIENT_MESSAGE and e.client.data[0] == self.x.atom("_NET_WM_PING") \
                        and e.client.data[1] == stamp:
                    return True
            return False
        poll(answered, "the widget to answer a ping", timeout=timeout, interval=0.005)

    def clipboard(self):
        """The clipboard's text, as another program pastes it ("" when empty)."""
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env(), capture_output=True)
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""

    def window_pixels(self, window):
        """The window's content as (width, height, rows of (r, g, b) tuples)."""
        raw = subprocess.run(["/usr/bin/import", "-display", self.display, "-window", hex(window), "-depth", "8", "ppm:-"],
                             env=self.env(), check=True, capture_output=True).stdout
        # Binary PPM: "P6", width, height, maximum, one white-space byte, then the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while raw[at:at + 1].isspace():
                at += 1
            end = at
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[at:end])
            at = end
        width, height = int(fields[1]), int(fields[2])
        data = raw[at + 1:]
        rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]
        return width, height, rows

    def screenshot(self, path):
        subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root", path],
                       env=self.env(), check=True, capture_output=True)
        return path


# ---------------------------------------------------------------------------
# The widget


def stop_process(p, timeout=10):
    if p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


class Widget:
    def __init__(self, desktop, home, args=(), binary=None, label="widget", env=None):
        self.desktop = desktop
        self.home = home
        self.binary = binary or os.environ["TOVARIN_WIDGET"]
        self.log_path = os.path.join(home, f"{label}.log")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen([self.binary, *args], env={**widget_env(desktop, home), **(env or {})},
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        self.pid = self.proc.pid
        self._window = None

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def sanitizer_report(self):
        """The first sanitizer report in the log (a widget built with TOVARIN_SANITIZE
        prints them there), or None."""
        log = self.log()
        starts = [i for i in (log.find(mark) for mark in SANITIZER_MARKS) if i >= 0]
        return log[min(starts):][:6000] if starts else None

    def window(self, timeout=START_TIMEOUT):
        """The main window's X window (the same one across hide and show)."""
        if self._window is None:
            def find():
                if not self.alive():
                    raise AssertionError(f"the widget ended ({self.proc.returncode}):\n{self.log()}")
                found = self.desktop.windows_of(self.pid, TITLE)
                return found[0] if len(found) == 1 else None
            self._window = poll(find, "the main window to exist", timeout)
        return self._window

    def shown(self):
        return self.desktop.x.viewable(self.window())

    def wait_shown(self, shown=True, timeout=STEP_TIMEOUT):
        poll(lambda: self.shown() == shown, "the window to be " + ("shown" if shown else "hidden"), timeout)

    def tray_icon(self, timeout=START_TIMEOUT):
        """The one docked icon. The icon made from the configuration is replaced by the
        interactive one during start-up: once the window answers a ping after its page
        loaded, the replacement has reached the X server."""
        self.desktop.ping(self.window(timeout))

        def find():
            if not self.alive():
                raise AssertionError(f"the widget ended ({self.proc.returncode}):\n{self.log()}")
            icons = [i for i in self.desktop.tray_icons() if self.desktop.docked(i)]
            return icons[0] if len(icons) == 1 else None
        return poll(find, "exactly one docked tray icon", timeout)

    def open_menu(self):
        icon = self.tray_icon()
        self.desktop.click_icon(icon, 3)
        return poll(lambda: self.desktop.popup_menus(), "the tray menu to open")

    def choose(self, position):
        """Picks the menu entry at `position` (1-based, separators not counted) by keyboard."""
        self.open_menu()
        self.desktop.key(*(["Down"] * position), "Return")
        poll(lambda: not self.desktop.popup_menus(), "the tray menu to close")

    def wait_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the widget did not end within {timeout:.0f} s") from None

    def stop(self):
        """Ends the widget and everything it started."""
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.proc.poll() is None:
            self.proc.wait()
        poll(lambda: not _group_members(self.pid), "the widget's helper processes to end", timeout=10)


def _group_members(pgid):
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # fields[0] is the state, fields[2] the process group.
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry))
    return members


def widget_env(desktop, home):
    env = desktop.env()
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "LANG": "C.UTF-8",
    })
    if desktop.bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus_address
    for name in ("XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "GTK_USE_PORTAL", "XDG_STATE_HOME",
                 "TOVARIN_LOG"):
        env.pop(name, None)
    return env


# ---------------------------------------------------------------------------
# Test case base


class WidgetTest(unittest.TestCase):
    """A fresh desktop, session bus and XDG folders for every test."""

    root_page = "index.html"
    tray_host = True
    screen = "1280x1024x24"  # Xvfb's screen: WIDTHxHEIGHTxDEPTH
    tray_reserves_edge = False  # the tray host takes its strip off the work area

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tovarin-e2e-")
        self.home = os.path.join(self.tmp, "home")
        for sub in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.desktop = Desktop(self.tmp, self.tray_host, self.screen, self.tray_reserves_edge)
        self.addCleanup(self.desktop.close)
        self._start_bus()
        self.server = server()
        self.server.reset(self.root_page)
        self._widgets = []
        self.addCleanup(self._stop_widgets)

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                f"--address=unix:path={self.home}/runtime/bus"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(stop_process, bus)
        self.desktop.bus_address = bus.stdout.readline().strip()

    def _stop_widgets(self):
        for w in self._widgets:
            w.stop()
        reports = [(w.log_path, r) for w in self._widgets if (r := w.sanitizer_report())]
        if self._outcome_ok() and not reports:
            shutil.rmtree(self.tmp, ignore_errors=True)
        else:
            print(f"\nkept for inspection: {self.tmp}")
            for w in self._widgets:
                print(f"--- {w.log_path}\n{w.log()[-4000:]}")
        if reports:
            raise AssertionError("the sanitizers reported a fault in the widget:\n" +
                                 "\n".join(f"--- {path}\n{report}" for path, report in reports))

    def _outcome_ok(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return True
        return not any(test is self for test, _ in result.errors + result.failures)

    def start_widget(self, *args, label=None, binary=None, env=None):
        w = Widget(self.desktop, self.home, args, binary=binary, label=label or f"widget{len(self._widgets)}",
                   env=env)
        self._widgets.append(w)
        return w

    def loaded_doc(self, timeout=START_TIMEOUT):
        """Waits for the hosted page's load report and returns it."""
        return self.server.wait_report("its load", lambda r: r.get("event") == "load", timeout)

    def start_at_page(self, local_page=None, env=None):
        """Starts the widget at the hosted page, or with `local_page` the build named by
        TOVARIN_WIDGET_LOCAL at that page of its local content, and waits for the page's
        load and the shown window. Sets self.w, self.doc and self.win."""
        if local_page is None:
            self.w = self.start_widget(env=env)
            self.doc = self.loaded_doc()["doc"]
        else:
            self.server.plan = {"page": local_page}
            self.w = self.start_widget(binary=os.environ["TOVARIN_WIDGET_LOCAL"], label="local-widget")
            href = "tovarin://localhost/" + local_page
            self.doc = self.server.wait_report(
                f"the local page {local_page}",
                lambda r: r.get("event") == "load" and r.get("href") == href, START_TIMEOUT)["doc"]
        self.win = self.w.window()
        self.w.wait_shown()
