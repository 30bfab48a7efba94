"""Links meant for a new window go to the system's default handler, and only web and
mail addresses do; the widget never opens a second window. In the widget's own local
content its link-click script takes such clicks over before the engine sees them."""

import json
import os
import textwrap
import unittest

from harness import WidgetTest, needs_local_widget, poll

HANDLED_TYPES = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                 "x-scheme-handler/file", "x-scheme-handler/javascript", "text/plain",
                 "application/octet-stream", "inode/directory"]


class RecordingHandlerTest(WidgetTest):
    """Registers the test's own default handler before the widget starts."""

    handled_types = HANDLED_TYPES

    def setUp(self):
        super().setUp()
        self.opened_path = os.path.join(self.tmp, "opened.txt")
        self._register_recording_handler()

    def _register_recording_handler(self):
        """The test's own default handler for every type a link here could lead to,
        found by GIO through the XDG folders of this test alone."""
        script = os.path.join(self.tmp, "record.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a" >> "{self.opened_path}"; done\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.home, "data", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "tovarin-e2e-recorder.desktop"), "w") as f:
            f.write(textwrap.dedent(f"""\
                [Desktop Entry]
                Type=Application
                Name=Recorder
                Exec={script} %u
                NoDisplay=true
                MimeType={";".join(self.handled_types)};
                """))
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for t in self.handled_types:
                f.write(f"{t}=tovarin-e2e-recorder.desktop\n")

    def opened(self):
        if not os.path.exists(self.opened_path):
            return []
        with open(self.opened_path) as f:
            return f.read().splitlines()

    def click(self, element_id, button=1, modifiers=()):
        rect = self.server.run_js(self.doc, f"""
            const r = document.getElementById("{element_id}").getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""")["value"]
        self.desktop.click_in(self.win, rect[0], rect[1], button, modifiers)

    def wait_opened(self, url):
        poll(lambda: url in self.opened(), f"the default handler to receive {url}")


class OpenerTest(RecordingHandlerTest):
    root_page = "links.html"

    def setUp(self):
        super().setUp()
        self.start_at_page()

    def test_new_window_links_reach_the_default_handler_and_nothing_else(self):
        # What must not open comes first: when the https link arrives, they had their turn.
        self.click("file")
        self.click("script")
        self.click("https")
        https = "https://example.invalid/lesson?x=1&y=%ED%95%9C"
        self.wait_opened(https)
        self.assertEqual(self.opened(), [https])

        self.click("open")
        self.wait_opened("https://example.invalid/opened-by-script")
        self.click("plain", modifiers=["ctrl"])
        self.click("plain", modifiers=["shift"])
        self.click("plain", button=2)
        poll(lambda: self.opened().count("https://example.invalid/plain-link") == 3,
             "Ctrl, Shift and middle clicks to reach the default handler")
        self.click("mail")
        self.wait_opened("mailto:teacher@example.invalid")

        self.assertEqual(self.opened(), [https, "https://example.invalid/opened-by-script"]
                         + ["https://example.invalid/plain-link"] * 3 + ["mailto:teacher@example.invalid"])
        self.assertEqual(self.server.reports_of("script-link-ran"), [])
        self.assertEqual(self.desktop.managed_windows_of(self.w.pid), [self.win], "no second window")
        location = self.server.run_js(self.doc, "return location.href")
        self.assertEqual(location["value"], "http://127.0.0.1:47831/", "main stayed on its page")
        self.assertEqual(len(self.server.reports_of("load")), 1)


@needs_local_widget
class LocalLinkTargetTest(RecordingHandlerTest):
    page = "bridge.html"

    def setUp(self):
        super().setUp()
        self.start_at_page(self.page)

    def test_the_blank_keyword_is_matched_without_regard_to_ascii_case(self):
        # (target, taken over by the link-click script). A target the script leaves
        # alone still names a new window, so the engine's own new-window path opens it.
        cases = [("_blank", True), ("_BLANK", True), ("_Blank", True), ("_bLaNk", True),
                 ("_blankx", False), ("_blan\u212a", False)]  # U+212A KELVIN SIGN folds to "k" outside ASCII
        links = [{"id": f"case{i}", "target": t, "href": f"https://example.invalid/target-{i}"}
                 for i, (t, _) in enumerate(cases)]
        # The page's own listener, added after the script's: it sees whether the script
        # cancelled the click.
        self.server.run_js(self.doc, f"""
            for (const l of {json.dumps(links)}) {{
                const a = document.createElement("a");
                a.id = l.id; a.target = l.target; a.href = l.href; a.textContent = l.id;
                a.style.cssText = "display:block;width:300px;height:40px;margin:4px";
                document.body.appendChild(a);
            }}
            window.addEventListener("click", function (e) {{
                const a = e.target.closest("a");
                if (a) agent.report("link-click", {{id: a.id, prevented: e.defaultPrevented}});
            }});""")
        for link, (target, taken_over) in zip(links, cases):
            with self.subTest(target=target):
                self.click(link["id"])
                report = self.server.wait_report(f"the click on {link['id']}",
                                                 lambda r: r.get("event") == "link-click" and r.get("id") == link["id"])
                self.assertEqual(report["prevented"], taken_over)
                self.wait_opened(link["href"])
        self.assertEqual(self.opened(), [link["href"] for link in links], "each link opened once")
        self.assertEqual(self.desktop.managed_windows_of(self.w.pid), [self.win], "no second window")
        location = self.server.run_js(self.doc, "return location.href")
        self.assertEqual(location["value"], "tovarin://localhost/" + self.page, "main stayed on its page")


if __name__ == "__main__":
    unittest.main()
