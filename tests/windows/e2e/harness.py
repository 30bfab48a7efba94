"""Windows end-to-end harness: the real tovarin-widget.exe under Wine, in a fresh prefix
on a private Xvfb with trayer as the notification area, clicked with xdotool.

Win32 state (visibility, topmost, client size, open menus) is read by win_probe.exe,
which runs in the same prefix and asks the same wineserver. The web view engine is the
recording stand-in (tests/windows/webview_standin), found by the real loader through
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; what the widget asked of it is read from its log.
Everything waits by polling with a deadline; nothing sleeps a fixed time."""

import glob
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
import xlib  # noqa: E402  (the Linux end-to-end tests' Xlib binding)
import xsession  # noqa: E402

TITLE = "파듬 · 학급활동 키트"
IDENTIFIER = "com.dravenko.tovarin.widget"
START_TIMEOUT = float(os.environ.get("TOVARIN_WINE_START_TIMEOUT", "90"))
STEP_TIMEOUT = float(os.environ.get("TOVARIN_WINE_STEP_TIMEOUT", "30"))

# Korean text in Wine's menus: link the dialog and menu fonts to NanumGothic (the
# fonts-nanum package, which Wine finds through fontconfig). A crash must not wait in
# a dialog on a display nobody looks at.
REGISTRY = r"""Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
"Tahoma"=hex(7):4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,2e,00,74,00,74,00,66,00,2c,00,4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,00,00,00,00
"MS Shell Dlg"=hex(7):4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,2e,00,74,00,74,00,66,00,2c,00,4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,00,00,00,00
"MS Shell Dlg 2"=hex(7):4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,2e,00,74,00,74,00,66,00,2c,00,4e,00,61,00,6e,00,75,00,6d,00,47,00,6f,00,74,00,68,00,69,00,63,00,00,00,00,00

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
"""


def poll(fn, what, timeout=STEP_TIMEOUT, interval=0.05):
    """Calls fn until it returns something truthy; fails the test after `timeout`."""
    return xsession.poll(fn, what, timeout, interval=interval)


def stop_process(p, timeout=10):
    if p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


class Session(xsession.XInput):
    """One Xvfb with trayer, one fresh Wine prefix with its own wineserver."""
    key_delay = 60  # Wine's menus need a little longer between keys

    def __init__(self, tray_host=True, screen="1280x1024x24", dpi=96):
        """`tray_host`: start trayer with the display (else start_tray_host() later);
        `screen`: Xvfb's screen; `dpi`: the prefix's dots per inch (144 is 150 %)."""
        self.screen = screen
        self.dpi = dpi
        self.widget_exe = os.environ["TOVARIN_WIDGET_EXE"]
        self.probe_exe = os.environ["TOVARIN_PROBE_EXE"]
        self.root = tempfile.mkdtemp(prefix="tovarin-wine-", dir=os.environ.get("TOVARIN_WINE_TMP"))
        self.prefix = os.path.join(self.root, "prefix")
        self._procs = []
        self._probe = None
        self.widget = None
        self._starts = 0
        self.standin_log_path = None
        self.opened_path = None
        self.network_control = None
        try:
            self._start_display(tray_host)
            self._make_prefix()
        except BaseException:
            self.close()
            raise

    # -- set-up ------------------------------------------------------------

    def _log(self, name):
        return open(os.path.join(self.root, f"{name}.log"), "wb")

    def _start_display(self, tray_host):
        xvfb, self.display = xsession.start_xvfb(self._log("xvfb"), self.screen)
        self._procs.append(xvfb)
        self.x = xlib.Display(self.display)
        if tray_host:
            self.start_tray_host()

    def start_tray_host(self):
        self._procs.append(xsession.start_trayer(self.env(), self._log("trayer")))
        poll(lambda: self.x.selection_owner("_NET_SYSTEM_TRAY_S0"), "trayer to own the system tray")

    def env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                   # No menu entries in the user's home, no Mono or Gecko installer.
                   WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _make_prefix(self):
        os.makedirs(self.prefix)
        env = self.env()
        # A persistent server for the prefix's life: every wine start then finds it.
        subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with self._log("wineboot") as log:
            r = subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               timeout=START_TIMEOUT)
        if r.returncode != 0:
            raise RuntimeError(f"wineboot failed ({r.returncode}), see {self.root}/wineboot.log")
        reg = os.path.join(self.root, "settings.reg")
        settings = REGISTRY
        if self.dpi != 96:
            # DpiScalingVer as Windows 10 has it: without it Wine makes every process
            # per-monitor DPI aware, whatever the program declares.
            settings += (f'\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:{self.dpi:08x}\n'
                         '"DpiScalingVer"=dword:00001018\n'
                         f'\n[HKEY_CURRENT_CONFIG\\Software\\Fonts]\n"LogPixels"=dword:{self.dpi:08x}\n')
        with open(reg, "w", encoding="utf-16") as f:
            f.write(settings.replace("\n", "\r\n"))
        subprocess.run(["wine", "reg", "import", reg], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=START_TIMEOUT)

    def close(self):
        if self._probe is not None:
            stop_process(self._probe)
        if self.widget is not None:
            self.widget.stop()
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # -k returns once the server is told; wait for it to be gone before the
            # prefix it holds open is deleted.
            subprocess.run(["wineserver", "-w"], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if hasattr(self, "x"):
            self.x.close()
        for p in reversed(self._procs):
            stop_process(p)
        if os.environ.get("TOVARIN_WINE_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # -- the widget ----------------------------------------------------------

    def start_widget(self, *args, exe=None, runtime=True, script=None, env=None):
        """Starts the widget (or another program built from it, `exe`) with `args`.
        `runtime`: the stand-in runtime is found (else no runtime is installed);
        `script`: the events the stand-in raises (a list); `env`: more variables."""
        extra = dict(env or {})
        if self.network_control:
            extra["NETWORK_STANDIN_CONTROL"] = self.windows_path(self.network_control)
        if runtime:
            extra["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = self.windows_path(os.environ["TOVARIN_WEBVIEW_STANDIN_DIR"])
        if script is not None:
            path = os.path.join(self.root, f"standin-script-{self._starts}.json")
            with open(path, "w") as f:
                json.dump(script, f)
            extra["WEBVIEW_STANDIN_SCRIPT"] = self.windows_path(path)
        # One stand-in log per start.
        self.standin_log_path = os.path.join(self.root, f"standin-{self._starts}.log")
        extra["WEBVIEW_STANDIN_LOG"] = self.windows_path(self.standin_log_path)
        self._starts += 1
        self.widget = Widget(self, exe or self.widget_exe, args, extra)
        return self.widget

    def windows_path(self, path):
        """A path of this machine as Wine's programs name it."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    # -- the stand-in runtime's record ---------------------------------------------

    def standin_log(self):
        """What the stand-in recorded for the last start: one dict per line."""
        if not self.standin_log_path or not os.path.exists(self.standin_log_path):
            return []
        with open(self.standin_log_path, "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        # A line still being written has no end yet.
        return [json.loads(line) for line in lines if line.endswith("}")]

    def wait_standin(self, what, match, timeout=START_TIMEOUT):
        """The stand-in's record once one of its lines matches; the widget must live."""
        def check():
            if self.widget is not None and not self.widget.alive():
                raise AssertionError(f"the widget ended ({self.widget.proc.returncode}):\n{self.widget.log()}\n"
                                     f"stand-in record: {self.standin_log()}")
            log = self.standin_log()
            return log if any(match(line) for line in log) else None
        return poll(check, what, timeout)

    @staticmethod
    def unimplemented_calls(log):
        """The calls the stand-in answered with E_NOTIMPL, named from the SDK header's
        C vtables ("Interface.Method")."""
        out = []
        for line in log:
            if line.get("call") != "not_implemented":
                continue
            out.append(f"{line['iface']}.{vtable_methods(line['iface'])[line['slot']]}")
        return out

    def wait_webview(self):
        """The widget's web view created and sent to its first address."""
        return self.wait_standin("the web view's first navigation",
                                 lambda line: line.get("call") == "Navigate" and line.get("first"))

    def app_log(self):
        """The widget's own log in %LOCALAPPDATA%\\<identifier>\\logs of the prefix."""
        found = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Local", IDENTIFIER,
                                       "logs", "tovarin.log"))
        if not found:
            return ""
        with open(found[0], encoding="utf-8") as f:
            return f.read()

    # -- the system's network list ------------------------------------------------------

    NETWORK_LIST_CLSID = "{DCB00C01-570F-4A9B-8D69-199FDBA5723B}"

    def use_network_standin(self, connectivity):
        """Registers the network-list stand-in in the prefix in place of Wine's own
        (which never reports a change; Wine's COM does not look at the user's classes, so
        the machine's entry is replaced); it reports `connectivity` (an NLM_CONNECTIVITY)
        until set_connectivity() changes it, and tells its listeners of each change."""
        self.network_control = os.path.join(self.root, "connectivity.txt")
        self.set_connectivity(connectivity)
        dll = self.windows_path(os.environ["TOVARIN_NETWORK_STANDIN_DLL"]).replace("\\", "\\\\")
        key = f"HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{self.NETWORK_LIST_CLSID}\\InprocServer32"
        reg = ["Windows Registry Editor Version 5.00", "", f"[{key}]", f'@="{dll}"', '"ThreadingModel"="Both"', ""]
        path = os.path.join(self.root, "network-list.reg")
        with open(path, "w", encoding="utf-16") as f:
            f.write("\r\n".join(reg))
        subprocess.run(["wine", "reg", "import", path], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=START_TIMEOUT)

    def set_connectivity(self, connectivity):
        temporary = self.network_control + ".new"
        with open(temporary, "w") as f:
            f.write(str(connectivity))
        os.replace(temporary, self.network_control)

    # -- the system's default handlers ----------------------------------------------

    def record_opened(self):
        """Makes open-recorder the prefix's handler of addresses and of the files a link
        could name; opened() then reads what it was given."""
        self.opened_path = os.path.join(self.root, "opened.txt")
        recorder = self.windows_path(os.environ["TOVARIN_OPEN_RECORDER_EXE"])
        command = f'"{recorder}" "{self.windows_path(self.opened_path)}" "%1"'
        value = command.replace("\\", "\\\\").replace('"', '\\"')
        reg = ["Windows Registry Editor Version 5.00", ""]
        for key in ("http", "https", "mailto", "file", "inifile", "txtfile"):
            reg += [f"[HKEY_CLASSES_ROOT\\{key}\\shell\\open\\command]", f'@="{value}"', ""]
        path = os.path.join(self.root, "handlers.reg")
        with open(path, "w", encoding="utf-16") as f:
            f.write("\r\n".join(reg))
        subprocess.run(["wine", "reg", "import", path], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=START_TIMEOUT)

    def opened(self):
        """What the recorder was given so far, in order (record_opened() first)."""
        if not self.opened_path or not os.path.exists(self.opened_path):
            return []
        with open(self.opened_path, encoding="utf-8") as f:
            return f.read().splitlines()

    # -- Win32 state through the probe ------------------------------------------

    def probe(self, command="state", timeout=STEP_TIMEOUT):
        """Sends one command to win_probe.exe and returns its JSON answer."""
        if self._probe is None or self._probe.poll() is not None:
            self._probe = subprocess.Popen(["wine", self.probe_exe], env=self.env(), stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=self._log("probe"))
        self._probe.stdin.write(command.encode() + b"\n")
        self._probe.stdin.flush()
        deadline = time.monotonic() + timeout
        line = b""
        fd = self._probe.stdout.fileno()
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError(f"the probe did not answer {command!r} within {timeout:.0f} s")
            chunk = os.read(fd, 1)
            if not chunk:
                raise AssertionError(f"the probe ended while answering {command!r}")
            line += chunk
        return json.loads(line)

    def state(self):
        return self.probe("state")

    def wait_state(self, what, match, timeout=STEP_TIMEOUT):
        """The first window state for which match(state) holds."""
        last = {}

        def check():
            nonlocal last
            if self.widget is not None and not self.widget.alive():
                raise AssertionError(f"the widget ended ({self.widget.proc.returncode}):\n{self.widget.log()}")
            last = self.state()
            return last if match(last) else None
        try:
            return poll(check, what, timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; last state: {last}") from None

    # -- the notification area (X side) -------------------------------------------

    def tray_icons(self):
        """Viewable windows of Wine's explorer.exe (which hosts the notification area)
        docked inside trayer's top-level windows: the icons the user sees."""
        return [icon for _, icon in self._docked_icons()]

    def _docked_icons(self):
        """(trayer's top-level window, icon window) for each icon the user sees."""
        icons = []
        for top in self.x.children(self.x.root):
            if "trayer" not in (self.x.text(top, "WM_CLASS") or "").lower():
                continue
            for w in self.x.walk(top, depth=4):
                if self.x.viewable(w) and "explorer.exe" in (self.x.text(w, "WM_CLASS") or "").lower():
                    icons.append((top, w))
        return icons

    def one_tray_icon(self, timeout=START_TIMEOUT):
        """The one docked icon, once Wine takes pointer input for it.

        Wine sends a click to the window that its own record places under the pointer;
        for the icon that record is built from windows Wine makes for trayer's X windows,
        each moved on its X window's ConfigureNotify. Now and then (three times in some
        hundred sessions run to find it, with other Wine desktops and a build sharing the
        machine's two cores) Wine's record keeps the icon 20 px to the right of where the
        X server shows it, which is how far trayer grows to make room for it: every click
        then lands on Wine's desktop window, no mouse message reaches the widget, and it
        stays so. The icon is taken only once the two places agree; if they disagree for
        2 s, trayer's window is moved away and back once, which makes Wine read its
        position again. If they still disagree, the test fails with both places."""
        stale_since = None
        nudged = False
        last = {}

        def find():
            nonlocal stale_since, nudged
            if self.widget is not None and not self.widget.alive():
                raise AssertionError(f"the widget ended ({self.widget.proc.returncode}):\n{self.widget.log()}")
            docked = self._docked_icons()
            # Wine takes pointer input for the icon only once it shows the icon's window
            # itself, which may come after the tray host mapped it.
            wine = [i for i in self.probe("input")["tray_icons"] if i["visible"]]
            if len(docked) != 1 or len(wine) != 1:
                return None
            top, icon = docked[0]
            x, y, width, height = self.x.geometry(icon)
            last.update(x=[x, y, x + width, y + height], wine=wine[0])
            if wine[0]["rect"] == last["x"]:
                return icon
            stale_since = stale_since or time.monotonic()
            if not nudged and time.monotonic() - stale_since > 2:
                nudged = True
                tx, ty, _, _ = self.x.geometry(top)
                self.xdotool("windowmove", top, tx - 1, ty)
                self.xdotool("windowmove", top, tx, ty)
            return None
        try:
            return poll(find, "exactly one docked tray icon, shown by the tray host and by Wine at the same place",
                        timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; last seen: {last}") from None

    def screenshot(self, name):
        path = os.path.join(os.environ.get("TOVARIN_WINE_ARTIFACTS") or self.root, name)
        subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root", path],
                       env=self.env(), capture_output=True)
        return path

    # -- composite steps -------------------------------------------------------

    def open_menu(self):
        icon = self.one_tray_icon()
        self.click_icon(icon, 3)
        self.wait_state("the tray menu to open", lambda s: s["menu"])

    def first_menu(self, icon):
        """The first interaction with a freshly docked icon: a right click opens the
        menu, Escape closes it; the state once closed."""
        self.click_icon(icon, 3)
        self.wait_state("the tray menu to open", lambda st: st["menu"])
        self.key("Escape")
        return self.wait_state("the tray menu to close", lambda st: not st["menu"])

    def choose(self, position):
        """Picks the menu entry at `position` (1-based, separators skipped by the menu) by keyboard."""
        self.open_menu()
        self.key(*(["Down"] * position), "Return")


def vtable_methods(iface):
    """The methods of an SDK interface in vtable order, IUnknown's first."""
    with open(os.path.join(os.environ["TOVARIN_WEBVIEW2_INCLUDE"], "WebView2.h"), encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"typedef struct %sVtbl\s*\{(.*?)END_INTERFACE" % re.escape(iface), text, re.S).group(1)
    return re.findall(r"STDMETHODCALLTYPE \*(\w+) \)", body)


class Widget:
    def __init__(self, session, exe, args, extra_env):
        self.session = session
        self.log_path = os.path.join(session.root, "widget.log")
        env = session.env()
        env.update(extra_env)
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(["wine", exe, *args], env=env,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the widget did not end within {timeout:.0f} s") from None

    def stop(self):
        stop_process(self.proc)


class SessionTest(unittest.TestCase):
    """A test with a fresh Session as self.s, closed after it."""
    tray_host = True  # whether trayer starts with the display
    screen = "1280x1024x24"
    dpi = 96

    def setUp(self):
        self.s = Session(tray_host=self.tray_host, screen=self.screen, dpi=self.dpi)
        self.addCleanup(self.s.close)
        self.addCleanup(self.assert_no_crash)

    def assert_no_crash(self):
        """Wine ends a crashed program with status 0 now and then: its debugger's report
        in the log is what tells."""
        w = self.s.widget
        if w is not None and os.path.exists(w.log_path) and "Unhandled exception" in w.log():
            self.fail(f"the widget crashed:\n{w.log()}")
