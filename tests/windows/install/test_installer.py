"""The Windows installer under Wine, each test in a fresh prefix on its own Xvfb with
trayer: a silent install puts the program, its loader and licence, the uninstaller, the
Start-menu shortcut and the uninstall entry in place, and the installed program runs;
the widget's own start-at-login values and the running widget are dealt with by the
silent uninstall, which keeps the user's data; an install over an older one (with the
older widget running) leaves one entry, the new version and files, the data and the
start-at-login values. The web view runtime is looked for per user and per machine; a
silent install without it goes on and leaves a note of where to get it."""

import glob
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import START_TIMEOUT, SessionTest, poll  # noqa: E402
from test_webview import LOCAL, body_of, call  # noqa: E402

PRODUCT = "파듬 위젯"
IDENTIFIER = "com.dravenko.tovarin.widget"
PUBLISHER = "파듬 (tovarin)"
RUNTIME_DOWNLOAD = "https://developer.microsoft.com/microsoft-edge/webview2/"
UNINSTALL_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + IDENTIFIER
RUN_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEY = r"HKEY_CURRENT_USER\Software" + "\\" + RUNTIME_CLIENT
# Where a per-machine runtime's version is on 64-bit Windows (its updater is 32-bit).
MACHINE_RUNTIME_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node" + "\\" + RUNTIME_CLIENT
INSTALLED_FILES = ["WebView2Loader.LICENSE.txt", "WebView2Loader.dll", "tovarin-widget.exe", "uninstall.exe"]
RUNTIME_NOTE = "webview2-runtime-missing.txt"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def parse_reg_value(text):
    """One value's data from `reg export` text: a string, a DWORD as int, binary as bytes."""
    if text.startswith('"'):
        return text[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    if text.startswith("dword:"):
        return int(text[6:], 16)
    if text.startswith("hex:"):
        return bytes(int(b, 16) for b in text[4:].replace("\\", "").split(",") if b.strip())
    raise AssertionError(f"a registry value of a kind this test does not read: {text}")


class InstallerTest(SessionTest):

    def setUp(self):
        super().setUp()
        self.installer = os.environ["TOVARIN_INSTALLER"]
        home = [d for d in glob.glob(os.path.join(self.s.prefix, "drive_c", "users", "*"))
                if os.path.basename(d) != "Public"]
        self.assertEqual(len(home), 1, home)
        self.user = os.path.basename(home[0])
        self.local_app_data = os.path.join(home[0], "AppData", "Local")
        self.install_dir = os.path.join(self.local_app_data, "Programs", PRODUCT)
        self.data_dir = os.path.join(self.local_app_data, IDENTIFIER)
        self.shortcut = os.path.join(home[0], "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                     PRODUCT + ".lnk")
        self.win_install_dir = f"C:\\users\\{self.user}\\AppData\\Local\\Programs\\{PRODUCT}"
        self.win_exe = self.win_install_dir + "\\tovarin-widget.exe"

    # -- Wine's registry and programs --------------------------------------------

    def wine(self, *args, check=True):
        r = subprocess.run(["wine", *args], env=self.s.env(), stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=START_TIMEOUT)
        if check:
            self.assertEqual(r.returncode, 0, f"wine {args}: {r.stdout!r} {r.stderr!r}")
        return r

    def registry(self, key):
        """The values of `key` by name (None when the key does not exist). `reg export`
        keeps Korean names intact, `reg query` does not."""
        out = os.path.join(self.s.root, "export.reg")
        if os.path.exists(out):
            os.remove(out)
        if self.wine("reg", "export", key, out, "/y", check=False).returncode != 0:
            return None
        with open(out, encoding="utf-16") as f:
            text = f.read().replace("\\\n  ", "")
        values, section = {}, None
        for line in text.splitlines():
            if line.startswith("["):
                section = line[1:-1]
            elif section == key and line.startswith('"'):
                # The name ends at the first quote that no backslash escapes.
                i = 1
                while line[i] != '"':
                    i += 2 if line[i] == "\\" else 1
                name = line[1:i].replace('\\"', '"').replace("\\\\", "\\")
                values[name] = parse_reg_value(line[i + 2:])
        return values

    def subkeys(self, key):
        out = os.path.join(self.s.root, "export.reg")
        if self.wine("reg", "export", key, out, "/y", check=False).returncode != 0:
            return []
        with open(out, encoding="utf-16") as f:
            prefix = "[" + key + "\\"
            return [line[len(prefix):-1] for line in f.read().splitlines()
                    if line.startswith(prefix) and "\\" not in line[len(prefix):-1]]

    def install(self, installer):
        r = self.wine(installer, "/S", check=False)
        self.assertEqual(r.returncode, 0, f"the silent install failed: {r.stdout!r} {r.stderr!r}")

    def uninstall(self):
        # The uninstaller runs on from a copy of itself and returns at once: its work is
        # done when the entry and the folder are gone.
        self.wine(os.path.join(self.install_dir, "uninstall.exe"), "/S")
        poll(lambda: not os.path.exists(self.install_dir) and self.registry(UNINSTALL_KEY) is None,
             "the silent uninstall to remove the program folder and the uninstall entry", START_TIMEOUT)

    def start_installed(self, script):
        """The installed program on the stand-in runtime, running `script`; returns the
        answers to the script's calls by id once the tray icon is docked."""
        w = self.s.start_widget(exe=os.path.join(self.install_dir, "tovarin-widget.exe"), script=script)
        log = self.s.wait_standin("the scripted calls to be answered", lambda line: line.get("script") == "done")
        self.s.one_tray_icon()
        return w, {line["id"]: line for line in log if line.get("event") == "resource" and "id" in line}

    def enable_login_start(self):
        """Start at login switched on the way a user does: a call from the widget's own
        local content, so the values are the widget's own. The approval key exists on
        Windows, not in a fresh Wine prefix."""
        self.wine("reg", "add", APPROVED_KEY, "/f")
        w, answers = self.start_installed([call("plugin:autostart|enable", LOCAL, "enable"),
                                           call("plugin:autostart|is_enabled", LOCAL, "is_enabled")])
        for id, body in (("enable", None), ("is_enabled", True)):
            with self.subTest(id):
                self.assertEqual((answers[id]["result"], answers[id]["status"]), ("answered", 200), answers[id])
                self.assertEqual(json.loads(body_of(answers[id])), body)
        self.assertEqual(self.registry(RUN_KEY).get(PRODUCT), f'"{self.win_exe}" --autostart')
        self.assertEqual(self.registry(APPROVED_KEY).get(PRODUCT), bytes([2] + [0] * 11))
        return w

    def keep_user_data(self):
        """A file of the user's in the widget's data folder (the engine's would be there)."""
        os.makedirs(self.data_dir, exist_ok=True)
        marker = os.path.join(self.data_dir, "user-data-marker")
        with open(marker, "w") as f:
            f.write("cookies and storage")
        return marker

    # -- checks --------------------------------------------------------------------

    def assertInstalled(self, version):
        self.assertEqual(sorted(f for f in os.listdir(self.install_dir) if f != RUNTIME_NOTE), INSTALLED_FILES)
        built = os.environ["TOVARIN_INSTALLER_FILES"]  # the build's files as the installers ship them
        for name in ("tovarin-widget.exe", "WebView2Loader.dll", "WebView2Loader.LICENSE.txt"):
            with self.subTest(name):
                self.assertEqual(read_bytes(os.path.join(self.install_dir, name)), read_bytes(os.path.join(built, name)),
                                 f"{name} is the build's")

        entry = self.registry(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "the uninstall entry")
        uninstaller = self.win_install_dir + "\\uninstall.exe"
        expected = {"DisplayName": PRODUCT, "DisplayVersion": version, "Publisher": PUBLISHER,
                    "DisplayIcon": self.win_exe + ",0", "InstallLocation": self.win_install_dir,
                    "UninstallString": f'"{uninstaller}"', "QuietUninstallString": f'"{uninstaller}" /S',
                    "NoModify": 1, "NoRepair": 1}
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(entry.get(name), value)
        size_kib = sum(os.path.getsize(os.path.join(self.install_dir, f)) for f in os.listdir(self.install_dir)) / 1024
        self.assertAlmostEqual(entry["EstimatedSize"], size_kib, delta=8, msg="EstimatedSize in KiB")

        # The shortcut names the installed program, as target and as icon; Wine writes the
        # Korean part of the path only in the link's UTF-16 strings.
        link = read_bytes(self.shortcut)
        self.assertEqual(link[:4], b"\x4c\x00\x00\x00", "a shell link")
        self.assertIn(b"tovarin-widget.exe\x00", link)
        self.assertIn(self.win_exe.encode("utf-16-le"), link)

    def assertNothingOfOursLeft(self):
        self.assertFalse(os.path.exists(self.install_dir), os.listdir(self.install_dir) if os.path.isdir(self.install_dir) else "")
        self.assertFalse(os.path.exists(self.shortcut), "the Start-menu shortcut")
        self.assertIsNone(self.registry(UNINSTALL_KEY), "the uninstall entry")
        self.assertNotIn(PRODUCT, self.registry(RUN_KEY) or {}, "the start-at-login value")
        self.assertNotIn(PRODUCT, self.registry(APPROVED_KEY) or {}, "the start-at-login approval value")

    # -- tests -----------------------------------------------------------------------

    def test_install_run_enable_login_start_and_uninstall(self):
        s = self.s
        self.install(self.installer)
        self.assertInstalled("0.1.0")
        # No runtime in the prefix's registry: the silent install went on and left a note.
        note = read_bytes(os.path.join(self.install_dir, RUNTIME_NOTE)).decode("utf-16")
        self.assertIn(RUNTIME_DOWNLOAD, note)
        self.assertIn("WebView2", note)

        w = self.enable_login_start()
        st = s.wait_state("the installed program's window", lambda st: st["found"] and st["visible"])
        self.assertEqual(st["windows"], 1)
        marker = self.keep_user_data()

        # Uninstalled while it runs: the widget is ended cleanly first.
        self.uninstall()
        self.assertEqual(w.wait_exit(), 0, w.log())
        self.assertEqual(s.tray_icons(), [], "the icon leaves the notification area")
        self.assertNothingOfOursLeft()
        self.assertEqual(read_bytes(marker), b"cookies and storage", "a silent uninstall keeps the user's data")

    def test_install_over_an_older_version_while_it_runs(self):
        s = self.s
        # The runtime installed for this user: no note this time.
        self.wine("reg", "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "140.0.3485.0", "/f")
        self.install(os.environ["TOVARIN_OLDER_INSTALLER"])
        self.assertEqual(self.registry(UNINSTALL_KEY)["DisplayVersion"], "0.0.9")
        self.assertFalse(os.path.exists(os.path.join(self.install_dir, RUNTIME_NOTE)))
        # Something of the older install that the newer one must replace.
        with open(os.path.join(self.install_dir, "WebView2Loader.LICENSE.txt"), "w") as f:
            f.write("the older install's licence")

        w = self.enable_login_start()
        marker = self.keep_user_data()
        login_values = (self.registry(RUN_KEY)[PRODUCT], self.registry(APPROVED_KEY)[PRODUCT])

        self.install(self.installer)
        self.assertEqual(w.wait_exit(), 0, "the running widget was ended cleanly:\n" + w.log())
        self.assertEqual(s.tray_icons(), [], "the older widget's icon is gone")
        self.assertInstalled("0.1.0")
        self.assertFalse(os.path.exists(os.path.join(self.install_dir, RUNTIME_NOTE)))
        uninstall_parent = UNINSTALL_KEY.rsplit("\\", 1)[0]
        ours = [k for k in self.subkeys(uninstall_parent)
                if (self.registry(uninstall_parent + "\\" + k) or {}).get("DisplayName") == PRODUCT]
        self.assertEqual(ours, [IDENTIFIER], "one uninstall entry")
        self.assertEqual((self.registry(RUN_KEY).get(PRODUCT), self.registry(APPROVED_KEY).get(PRODUCT)), login_values,
                         "the start-at-login values stay")
        self.assertEqual(read_bytes(marker), b"cookies and storage", "the user's data stays")

    def test_runtime_installed_for_the_machine_and_no_widget_running(self):
        self.wine("reg", "add", MACHINE_RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "140.0.3485.0", "/f")
        self.install(self.installer)
        self.assertInstalled("0.1.0")
        self.assertFalse(os.path.exists(os.path.join(self.install_dir, RUNTIME_NOTE)), "the runtime was found")
        self.uninstall()
        self.assertNothingOfOursLeft()
        self.assertFalse(os.path.exists(self.data_dir), "nothing of the user's was made by the installer")


if __name__ == "__main__":
    unittest.main()
