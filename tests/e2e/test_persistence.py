"""A teacher stays signed in: what the hosted page stores outlives the process."""

import unittest
import uuid

from harness import START_TIMEOUT, WidgetTest, poll


class PersistenceTest(WidgetTest):
    def test_cookie_and_local_storage_survive_a_restart(self):
        token = uuid.uuid4().hex
        first = self.start_widget(label="first")
        doc = self.loaded_doc()["doc"]
        self.assertEqual(self.server.reports_of("load")[0]["stored"], None, "fresh folders start empty")
        stored = self.server.run_js(doc, f"""
            document.cookie = "tovarin-e2e=c-{token}; max-age=86400; path=/; SameSite=Lax";
            localStorage.setItem("tovarin-e2e", "s-{token}");
            return [document.cookie, localStorage.getItem("tovarin-e2e")];""")
        self.assertEqual(stored["value"], [f"tovarin-e2e=c-{token}", f"s-{token}"])

        # As a user ends it: the menu's quit.
        first.wait_shown()
        first.choose(3)
        self.assertEqual(first.wait_exit(), 0)
        poll(lambda: not self.desktop.tray_icons(), "the first process's tray icon to go away")

        self.server.reset()
        self.start_widget(label="second")
        load = self.loaded_doc(timeout=START_TIMEOUT)
        self.assertEqual(load["stored"], f"s-{token}")
        self.assertIn(f"tovarin-e2e=c-{token}", load["cookie"])
        page_request = next(r for r in self.server.requests if r["path"] == "/")
        self.assertIn(f"tovarin-e2e=c-{token}", page_request["cookie"] or "", "the cookie went to the server")


if __name__ == "__main__":
    unittest.main()
