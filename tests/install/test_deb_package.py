"""The Debian package, for real: made from this build with cpack, checked by lintian,
installed with dpkg, its program started from the installed menu entry under Xvfb with a
window manager and a tray host, quit from its tray menu, removed with dpkg, and nothing
of it left behind.

Installs into this machine's /usr: needs root or password-less sudo, and skips otherwise.
A package left installed by an aborted earlier run is removed first."""

import gzip
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import harness
import xsession

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("TOVARIN_BUILD_DIR", "")
LOCK_TIMEOUT = 300  # other package operations on the machine (apt) may hold dpkg's lock

with open(os.path.join(SOURCE, "config", "package.json"), encoding="utf-8") as f:
    PACKAGE_INFO = json.load(f)
with open(os.path.join(SOURCE, "config", "app.json"), encoding="utf-8") as f:
    IDENTIFIER = json.load(f)["identifier"]
PACKAGE = PACKAGE_INFO["packageName"]
VERSION = PACKAGE_INFO["version"]


def _privilege():
    """The command prefix that runs dpkg as root, or None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode == 0:
        return ["sudo", "-n"]
    return None


PRIVILEGE = _privilege()


def run(*args, check=True):
    r = subprocess.run(args, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return r


def dpkg(*args):
    """dpkg as root, waiting while another package operation holds its lock."""
    def attempt():
        r = subprocess.run([*PRIVILEGE, "dpkg", *args], capture_output=True, text=True)
        if r.returncode != 0 and "lock" in r.stderr:
            return None
        return r
    r = xsession.poll(attempt, "dpkg's lock", LOCK_TIMEOUT, interval=0.5, max_interval=5)
    if r.returncode != 0:
        raise AssertionError(f"dpkg {' '.join(args)} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return r


def installed():
    r = run("dpkg-query", "-W", "-f", "${Status}", PACKAGE, check=False)
    return r.returncode == 0 and r.stdout.endswith(" installed")


def known_to_dpkg():
    return run("dpkg-query", "-W", PACKAGE, check=False).returncode == 0 or \
        run("dpkg", "-s", PACKAGE, check=False).returncode == 0


def field(deb, name):
    return run("dpkg-deb", "-f", deb, name).stdout.strip()


def owners_of(path):
    """Packages that dpkg says own `path` ("pkg[:arch][, pkg...]: path")."""
    r = run("dpkg", "-S", path, check=False)
    for line in r.stdout.splitlines():
        names, _, owned = line.rpartition(": ")
        if owned == path:
            return {n.split(":")[0].strip() for n in names.split(",")}
    return set()


def relations(text):
    """Package names of a relation field (alternatives flattened, versions dropped)."""
    return {re.sub(r"\s*\(.*\)", "", alt).strip() for part in text.split(",") for alt in part.split("|") if alt.strip()}


@unittest.skipUnless(BUILD, "no build folder (TOVARIN_BUILD_DIR)")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tovarin-deb-")
        out = os.path.join(cls.tmp, "out")
        run(os.environ.get("TOVARIN_CPACK", "cpack"), "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}, not one package")
        cls.deb = os.path.join(out, debs[0])
        cls.tree = os.path.join(cls.tmp, "tree")
        run("dpkg-deb", "-x", cls.deb, cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_control_fields_come_from_the_package_information(self):
        self.assertEqual(field(self.deb, "Package"), PACKAGE)
        self.assertEqual(field(self.deb, "Version"), VERSION)
        self.assertEqual(field(self.deb, "Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        self.assertEqual(field(self.deb, "Section"), "education")
        self.assertEqual(field(self.deb, "Priority"), "optional")
        self.assertRegex(field(self.deb, "Maintainer"), rf"^{re.escape(PACKAGE_INFO['authors'])} <[^@ ]+@[^@ ]+>$")
        synopsis, _, extended = field(self.deb, "Description").partition("\n")
        self.assertTrue(synopsis.isascii() and 0 < len(synopsis) <= 80, synopsis)
        self.assertIn(PACKAGE_INFO["description"], extended, "the Korean description is in the long one")
        self.assertIn("fonts-nanum", relations(field(self.deb, "Recommends")), "a Korean font is recommended")

    def test_dependencies_name_the_package_of_every_linked_library(self):
        depends = relations(field(self.deb, "Depends"))
        program = os.path.join(self.tree, "usr", "bin", "tovarin-widget")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", program).stdout)
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        # Where the loader finds each library on this machine, and which package owns it.
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", program).stdout, re.M))
        for soname in needed:
            with self.subTest(soname):
                path = resolved.get(soname)
                self.assertTrue(path, f"{soname} does not resolve")
                owner_packages = owners_of(os.path.realpath(path)) or owners_of(path)
                self.assertTrue(owner_packages & depends, f"{soname} ({owner_packages}) is not in Depends: {depends}")

    def test_contents_live_under_usr_with_a_stripped_program(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout
        paths = [line.split()[-1] for line in listing.splitlines()]
        self.assertTrue(paths and all(p.startswith("./usr/") for p in paths), paths)
        program = os.path.join(self.tree, "usr", "bin", "tovarin-widget")
        sections = run("readelf", "-S", "-W", program).stdout
        self.assertIn(".text", sections)
        for debug in (".debug_info", ".symtab"):
            self.assertNotIn(debug, sections, "the program is stripped")
        entry = os.path.join(self.tree, "usr", "share", "applications", IDENTIFIER + ".desktop")
        with open(entry, encoding="utf-8") as f:
            self.assertIn("Exec=/usr/bin/tovarin-widget\n", f.read())
        run("desktop-file-validate", entry)

    def test_copyright_and_changelog_are_as_debian_expects(self):
        doc = os.path.join(self.tree, "usr", "share", "doc", PACKAGE)
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, rf"\nFiles: \*\nCopyright: \d{{4}} {re.escape(PACKAGE_INFO['authors'])}\n")
        self.assertIn("All rights reserved.", copyright_text)
        path = os.path.join(doc, "changelog.gz")
        with open(path, "rb") as f:
            header = f.read(10)
        # gzip -9n: no stored name (FLG.FNAME), no time stamp, best compression (XFL 2).
        self.assertEqual(header[:3], b"\x1f\x8b\x08")
        self.assertEqual(header[3] & 0x08, 0, "no file name in the gzip header")
        self.assertEqual(header[4:8], b"\0\0\0\0", "no time stamp in the gzip header")
        self.assertEqual(header[8], 2, "compressed with -9")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertRegex(first, rf"^{re.escape(PACKAGE)} \({re.escape(VERSION)}\) \S+; urgency=\w+$")

    def test_lintian_reports_no_errors(self):
        r = run("lintian", "--info", "--display-level", ">=info", self.deb, check=False)
        tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        print("\nlintian:\n" + ("\n".join(tags) or "(nothing)"))
        self.assertEqual([t for t in tags if t.startswith("E: ")], [], r.stdout + r.stderr)
        # Without errors lintian ends with 0; anything else means it could not check.
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    @unittest.skipIf(PRIVILEGE is None, "dpkg -i needs root or password-less sudo")
    def test_installs_starts_from_its_menu_entry_and_removes_without_a_trace(self):
        if known_to_dpkg():
            print(f"\n{PACKAGE} is installed already (an earlier run?): removing it first")
            dpkg("--purge", PACKAGE)
        self.addCleanup(lambda: known_to_dpkg() and dpkg("--purge", PACKAGE))

        dpkg("-i", self.deb)
        self.assertTrue(installed(), "dpkg reports the package installed")
        listed = [p for p in dpkg("-L", PACKAGE).stdout.splitlines() if p and p != "/."]
        files = [p for p in listed if not os.path.isdir(p) or os.path.islink(p)]
        self.assertIn("/usr/bin/tovarin-widget", files)
        for path in files:
            self.assertTrue(os.path.lexists(path), f"{path} is listed but not there")
        self.assertTrue(os.access("/usr/bin/tovarin-widget", os.X_OK))

        entry = f"/usr/share/applications/{IDENTIFIER}.desktop"
        with open(entry, encoding="utf-8") as f:
            exec_line = re.search(r"^Exec=(.*)$", f.read(), re.M).group(1)
        self._start_and_quit(shlex.split(exec_line))

        dpkg("-r", PACKAGE)
        self.assertFalse(known_to_dpkg(), "dpkg still knows the package after removal")
        left = [p for p in files if os.path.lexists(p)]
        self.assertEqual(left, [], "files of the package left after removal")
        for directory in (p for p in listed if p not in files):
            if os.path.isdir(directory):
                owners = run("dpkg", "-S", directory, check=False)
                self.assertEqual(owners.returncode, 0,
                                 f"{directory} is left and no other package owns it: {os.listdir(directory)}")
        self.assertFalse(os.path.exists(f"/usr/share/doc/{PACKAGE}"))

    def _start_and_quit(self, command):
        """Runs the installed program as its menu entry starts it, on a private desktop with
        a session bus: its window shows with its title and its icon docks in the tray; quit
        from the tray menu ends it with status 0. The compiled-in hosted address is not
        reachable from here; the program shows its window all the same."""
        self.assertEqual(command, ["/usr/bin/tovarin-widget"])
        root = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        home = os.path.join(root, "home")
        for sub in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        desktop = harness.Desktop(root)
        self.addCleanup(desktop.close)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                f"--address=unix:path={home}/runtime/bus"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(harness.stop_process, bus)
        desktop.bus_address = bus.stdout.readline().strip()

        widget = harness.Widget(desktop, home, binary=command[0], label="installed")
        self.addCleanup(widget.stop)
        try:
            window = widget.window()
            widget.wait_shown()
            self.assertEqual(desktop.x.text(window, "_NET_WM_NAME"), harness.TITLE)
            icon = widget.tray_icon()
            self.assertTrue(desktop.docked(icon))
            desktop.screenshot(os.path.join(harness.artifacts_dir(), "installed-widget.png"))
            widget.choose(3)  # after the separator: quit
            self.assertEqual(widget.wait_exit(), 0, widget.log())
        except AssertionError:
            print(f"--- {widget.log_path}\n{widget.log()[-4000:]}")
            raise
