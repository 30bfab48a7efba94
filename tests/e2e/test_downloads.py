"""A hosted page cannot save files unasked: a download waits for the user's answer in a
dialog, goes only into the configured download folder under a safe name, never over an
existing file, and is refused when no download folder is configured. A page that
navigates to an attachment stays where it was."""

import os
import time
import urllib.parse
import uuid

from harness import SERVER, WidgetTest, artifacts_dir, holds, poll

DIALOG_TITLE = "파일 저장"
# Past the first automatic retry of a failed load (3 s), with room to spare.
RETRY_WINDOW = 6
# The engine's own data, which it writes all the time.
ENGINE_DIRS = ("data", "cache", "runtime")


class DownloadTest(WidgetTest):
    root_page = "downloads.html"
    # What XDG_DOWNLOAD_DIR says in user-dirs.dirs; None: no such file.
    download_dir_entry = '"$HOME/Downloads"'

    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        if self.download_dir_entry is not None:
            with open(os.path.join(self.home, "config", "user-dirs.dirs"), "w") as f:
                f.write(f"XDG_DOWNLOAD_DIR={self.download_dir_entry}\n")
        self.start_at_page()

    # -- what the page does ---------------------------------------------------

    def offer_link(self, body):
        """Points the page's <a download=".bashrc"> at `body` and clicks it for real."""
        rect = self.server.run_js(self.doc, f"""
            const a = document.getElementById("dotfile");
            a.href = "/file?body=" + encodeURIComponent({body!r});
            const r = a.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""")["value"]
        self.desktop.click_in(self.win, rect[0], rect[1])

    def offer_attachment_in_frame(self, name, body, cut=False):
        """Loads an attachment into a frame that the page adds, with no user action; with
        `cut`, the server hangs up half-way."""
        query = urllib.parse.urlencode({"name": name, "body": body, **({"cut": 1} if cut else {})})
        self.server.run_js(self.doc, f"""
            const f = document.createElement("iframe");
            f.src = "/file?{query}";
            document.body.appendChild(f);""")

    # -- what the user sees and does ------------------------------------------

    def dialogs(self):
        return [w for w in self.desktop.windows_of(self.w.pid, DIALOG_TITLE) if self.desktop.x.viewable(w)]

    def wait_dialog(self):
        dialog = poll(lambda: (self.dialogs() or [None])[0], "the save dialog to appear")
        # Keys go to the focused window: the dialog, as a user would see it.
        poll(lambda: self.desktop.active_window() == dialog, "the save dialog to have the focus")
        return dialog

    def answer(self, key):
        """Presses the dialog's button by its mnemonic and waits for the dialog to go."""
        self.desktop.key(key)
        poll(lambda: not self.dialogs(), "the save dialog to close")

    # -- what is on disk ------------------------------------------------------

    def files(self):
        """Every file under the test's root (the widget's home included) with its content,
        except the engine's own data and the logs."""
        out = {}
        for top, dirs, names in os.walk(self.tmp):
            rel = os.path.relpath(top, self.home)
            if rel in ENGINE_DIRS:
                dirs[:] = []
                continue
            for name in names:
                path = os.path.join(top, name)
                if name.endswith(".log") or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    out[os.path.relpath(path, self.tmp)] = f.read()
        return out

    def holding(self, marker):
        """Files anywhere under the test's root, engine data included, that hold `marker`."""
        found = []
        for top, _, names in os.walk(self.tmp):
            for name in names:
                path = os.path.join(top, name)
                try:
                    with open(path, "rb") as f:
                        if marker.encode() in f.read():
                            found.append(os.path.relpath(path, self.tmp))
                except OSError:
                    pass
        return found

    def saved(self, name):
        path = os.path.join(self.downloads, name)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode()

    def screenshot(self, name):
        self.desktop.screenshot(os.path.join(artifacts_dir(), f"downloads-{name}.png"))


class AskedDownloadTest(DownloadTest):
    def test_nothing_is_saved_before_the_user_agrees_and_nothing_is_overwritten(self):
        before = self.files()
        first, cancelled, second, third = (uuid.uuid4().hex for _ in range(4))

        # Asked, and nothing written while the question is open.
        self.offer_link(cancelled)
        self.wait_dialog()
        self.screenshot("question")
        # A second download while the user is being asked is refused, not queued.
        self.offer_attachment_in_frame("other.txt", third)
        poll(lambda: "another download is waiting for the user's answer" in self.w.log(),
             "the second download to be refused")
        self.assertEqual(len(self.dialogs()), 1)
        self.assertEqual(self.files(), before)
        self.assertEqual(self.holding(cancelled), [])

        # Cancelled: nothing anywhere.
        self.answer("alt+c")
        self.assertEqual(self.files(), before)

        # Agreed: in the download folder, under the name without its dot.
        self.offer_link(first)
        self.wait_dialog()
        self.answer("alt+s")
        poll(lambda: self.saved("bashrc") == first, "the file to be saved as bashrc")

        # The same name again does not replace the first file.
        self.offer_link(second)
        self.wait_dialog()
        self.answer("alt+s")
        poll(lambda: self.saved("bashrc (1)") == second, "the second file to be saved as 'bashrc (1)'")
        self.assertEqual(self.saved("bashrc"), first)

        # Only these two files came; the cancelled and the refused ones are nowhere.
        after = self.files()
        added = {k: v for k, v in after.items() if k not in before}
        self.assertEqual(added, {"home/Downloads/bashrc": first.encode(),
                                 "home/Downloads/bashrc (1)": second.encode()})
        self.assertEqual({k: v for k, v in after.items() if k in before}, before)
        self.assertEqual(self.holding(cancelled), [])
        self.assertEqual(self.holding(third), [])
        self.assertTrue(self.w.alive())

    def test_a_top_level_navigation_to_an_attachment_is_a_download_and_the_page_stays(self):
        body = uuid.uuid4().hex
        # While the navigation is under way the page's own requests wait, so from then on
        # the page says, again and again, that it still runs.
        self.server.send_js(self.doc, f"""
            location.href = "/file?name=report.txt&body={body}";
            setInterval(() => agent.report("alive"), 500);""")
        self.wait_dialog()
        self.answer("alt+s")
        poll(lambda: self.saved("report.txt") == body, "the attachment to be saved as report.txt")

        def requests(path):
            return sum(1 for r in self.server.requests if r["path"] == path)
        holds(lambda: requests("/file") == 1 and requests("/") == 1 and len(self.server.reports_of("load")) == 1,
              "the file asked for once, the page neither replaced nor loaded again", RETRY_WINDOW)
        since = time.monotonic()
        alive = self.server.wait_report("the same page to go on",
                                        lambda r: r.get("event") == "alive" and r["_time"] > since)
        self.assertEqual((alive["doc"], alive["href"]), (self.doc, SERVER + "/"))
        self.assertEqual(os.listdir(self.downloads), ["report.txt"])

    def test_an_attachment_in_a_frame_is_asked_for_and_saved_under_a_safe_name(self):
        body = uuid.uuid4().hex
        self.offer_attachment_in_frame("../../.profile", body)
        self.wait_dialog()
        self.answer("alt+s")
        poll(lambda: self.saved("profile") == body, "the attachment to be saved as profile")
        self.assertEqual(sorted(os.listdir(self.downloads)), ["profile"])
        self.assertEqual(self.holding(body), ["home/Downloads/profile"])

    def test_a_transfer_that_breaks_off_after_agreeing_leaves_no_file(self):
        body = uuid.uuid4().hex
        self.offer_attachment_in_frame("notes.txt", body, cut=True)
        self.wait_dialog()
        self.answer("alt+s")
        poll(lambda: "a download failed: " in self.w.log(), "the broken transfer to fail")
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(self.holding(body), [])


class NoDownloadFolderTest(DownloadTest):
    """GLib's answer for the download folder is then the home folder itself, or none."""

    def refused_without_asking(self, why):
        before = self.files()
        body = uuid.uuid4().hex
        self.offer_link(body)
        self.offer_attachment_in_frame(".profile", body)
        poll(lambda: self.w.log().count("a download was refused: " + why) == 2, "both downloads to be refused")
        self.assertEqual(self.dialogs(), [])
        self.assertEqual(self.files(), before)
        self.assertEqual(self.holding(body), [])
        self.assertEqual(os.listdir(self.downloads), [])


class HomeAsDownloadFolderTest(NoDownloadFolderTest):
    download_dir_entry = '"$HOME/"'

    def test_a_download_folder_that_is_home_refuses_every_download(self):
        self.refused_without_asking(f'the download folder "{os.path.realpath(self.home)}" is the home folder '
                                    "or above it")


class UnsetDownloadFolderTest(NoDownloadFolderTest):
    download_dir_entry = None

    def test_without_a_configured_download_folder_every_download_is_refused(self):
        self.refused_without_asking("no download folder is configured")
