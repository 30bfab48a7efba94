"""Long use of the real widget under Xvfb: rounds of bridge calls from its local page,
tray toggles, close and show, always-on-top cycles. After every round it samples the
proportional set size (PSS) of the widget's own process and of the engine's processes,
and the widget's private dirty memory (its heap, stacks and written data). After the
warm-up rounds that private memory must not grow by more than the bound. PSS is reported,
not bounded: it splits shared library pages among every process that maps them, so it
moves whenever another program on the machine starts or ends. The engine's figures are
reported only.

    /usr/bin/python3 tests/e2e/soak.py --short          # the test command's form (about a minute)
    /usr/bin/python3 tests/e2e/soak.py --minutes 25     # a long run

It needs TOVARIN_WIDGET_LOCAL (a widget build that starts at local content) and
TOVARIN_WIDGET, as the other end-to-end tests do."""

import argparse
import json
import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WidgetTest, artifacts_dir, needs_local_widget, poll  # noqa: E402

SHORT = {"rounds": 10, "minutes": None, "warmup": 3, "calls": 3000, "toggles": 20, "closes": 5, "top_cycles": 10}
LONG = {"rounds": None, "minutes": 25.0, "warmup": 10, "calls": 10000, "toggles": 50, "closes": 10, "top_cycles": 20}
BOUND_MIB = 2.0

# One round of calls from the page, at most `inFlight` open at once. Every answer is
# checked against what its call must get; a not-found name carries its call's number, so
# an answer given to the wrong call shows.
CALLS_JS = """
const total = %d, inFlight = 200;
let next = 0, wrong = 0, example = null;
function one(i) {
  let key, expected;
  switch (i %% 4) {
    case 0: key = "plugin:window|is_visible"; expected = {ok: true, value: true}; break;
    case 1: key = "plugin:autostart|is_enabled"; expected = {ok: true, value: false}; break;
    case 2: key = "plugin:opener|open_path"; expected = {ok: false, error: `Command ${key} not allowed by ACL`}; break;
    default: key = "soak_" + i; expected = {ok: false, error: `Command ${key} not found`};
  }
  return agent.invoke(key, {path: "/etc/hostname", n: i}).then((r) => {
    if (JSON.stringify(r) !== JSON.stringify(expected)) { wrong++; example = example || [key, r]; }
  });
}
async function worker() { while (next < total) await one(next++); }
await Promise.all(Array.from({length: inFlight}, worker));
return {calls: total, wrong: wrong, example: example};
"""


def memory_kib(pid, field="Pss"):
    """A field of the process's memory summary in KiB (Pss, Private_Dirty, ...), or None
    when the process has gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def children(pid):
    """(pid, name) of the processes whose parent is `pid`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        if int(rest.split()[1]) == pid:
            out.append((int(entry), head.split("(", 1)[1]))
    return out


@needs_local_widget
class SoakTest(WidgetTest):
    settings = SHORT

    def setUp(self):
        super().setUp()
        self.start_at_page("bridge.html")
        self.icon = self.w.tray_icon()
        self.desktop.ping(self.win)
        self.placed = self.desktop.x.geometry(self.win)
        self.counts = {"calls": 0, "tray_toggles": 0, "close_show": 0, "always_on_top": 0, "menu_cycles": 0}

    # -- the actions ---------------------------------------------------------

    def above(self):
        return "_NET_WM_STATE_ABOVE" in self.desktop.net_wm_state(self.win)

    def calls(self, n):
        result = self.server.run_js(self.doc, CALLS_JS % n, timeout=max(60, n / 100))
        self.assertTrue(result["ok"], result)
        self.assertEqual(result["value"], {"calls": n, "wrong": 0, "example": None})
        self.counts["calls"] += n

    def tray_toggles(self, n):
        for i in range(n):
            self.desktop.click_icon(self.icon, 1)
            self.w.wait_shown(i % 2 == 1)
            self.counts["tray_toggles"] += 1
        if n % 2:
            self.desktop.click_icon(self.icon, 1)
            self.w.wait_shown()

    def close_and_show(self, n):
        for _ in range(n):
            self.desktop.close_request(self.win)
            self.w.wait_shown(False)
            self.desktop.click_icon(self.icon, 1)
            self.w.wait_shown()
            self.counts["close_show"] += 1

    def always_on_top_cycles(self, n):
        for _ in range(n):
            for expected in (False, True):
                result = self.server.run_js(self.doc, "return agent.invoke('toggle_always_on_top', {})")
                self.assertEqual(result.get("value"), {"ok": True, "value": expected}, result)
                poll(lambda: self.above() == expected, f"always-on-top to be {'on' if expected else 'off'}")
            self.counts["always_on_top"] += 1
        # Once through the tray menu as well.
        for expected in (False, True):
            self.w.choose(2)
            poll(lambda: self.above() == expected, "the menu's always-on-top to take effect")
        self.counts["menu_cycles"] += 1

    def sample(self, round_no):
        self.desktop.ping(self.win)
        engine = {f"{name}:{pid}": memory_kib(pid) for pid, name in children(self.w.pid)}
        return {"round": round_no, "t": round(time.monotonic() - self.started, 1),
                "widget_private_kib": memory_kib(self.w.pid, "Private_Dirty"),
                "widget_kib": memory_kib(self.w.pid), "engine_kib": engine}

    # -- the run ---------------------------------------------------------------

    def test_long_use_keeps_the_widgets_own_memory_flat(self):
        s = self.settings
        self.started = time.monotonic()
        deadline = self.started + s["minutes"] * 60 if s["minutes"] else None
        samples = [self.sample(0)]
        round_no = 0
        while True:
            round_no += 1
            self.calls(s["calls"])
            self.tray_toggles(s["toggles"])
            self.close_and_show(s["closes"])
            self.always_on_top_cycles(s["top_cycles"])
            samples.append(self.sample(round_no))
            self.assertEqual(self.desktop.x.geometry(self.win), self.placed, "the window stays where it was")
            print(f"round {round_no}: {samples[-1]}", flush=True)
            if s["rounds"] and round_no >= s["rounds"]:
                break
            if deadline and time.monotonic() >= deadline and round_no > s["warmup"] + 6:
                break

        self.assertTrue(self.w.alive())
        self.assertTrue(self.w.shown())
        self.assertTrue(self.above())

        def figures(values):
            after = values[s["warmup"] + 1:]
            # Medians of the first and last few samples after the warm-up, so that one
            # sample taken mid-collection does not decide.
            window = min(3, len(after) // 2)
            growth = statistics.median(after[-window:]) - statistics.median(after[:window])
            return {"start": values[0] / 1024, "after_warmup": after[0] / 1024, "end": after[-1] / 1024,
                    "min_after_warmup": min(after) / 1024, "max_after_warmup": max(after) / 1024,
                    "growth_after_warmup": growth / 1024}

        private = figures([x["widget_private_kib"] for x in samples])
        engine = figures([sum(v for v in x["engine_kib"].values() if v) for x in samples])
        summary = {
            "settings": s, "rounds": round_no, "seconds": round(time.monotonic() - self.started, 1),
            "counts": self.counts,
            "widget_private_dirty_mib": private,
            "widget_pss_mib": figures([x["widget_kib"] for x in samples]),
            "engine_pss_mib": engine,
            "samples": samples,
        }
        path = os.path.join(artifacts_dir(), "soak.json")
        with open(path, "w") as f:
            json.dump(summary, f, indent=1)
        print(json.dumps({k: v for k, v in summary.items() if k != "samples"}, indent=1), flush=True)
        print(f"samples: {path}", flush=True)
        self.assertLessEqual(private["growth_after_warmup"], BOUND_MIB, "the widget's own memory grew after the warm-up")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--short", action="store_true", help="the test command's short form")
    parser.add_argument("--minutes", type=float, help="run for about this long")
    parser.add_argument("--rounds", type=int, help="run this many rounds")
    parser.add_argument("--warmup", type=int, help="rounds not counted for growth")
    parser.add_argument("--calls", type=int, help="bridge calls per round")
    parser.add_argument("--toggles", type=int, help="tray toggles per round")
    parser.add_argument("--closes", type=int, help="close and show cycles per round")
    parser.add_argument("--top-cycles", type=int, help="always-on-top off/on cycles per round")
    args = parser.parse_args()
    settings = dict(SHORT if args.short else LONG)
    if args.rounds:
        settings.update(rounds=args.rounds, minutes=None)
    if args.minutes:
        settings.update(minutes=args.minutes, rounds=None)
    for name in ("warmup", "calls", "toggles", "closes", "top_cycles"):
        if getattr(args, name) is not None:
            settings[name] = getattr(args, name)
    SoakTest.settings = settings
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(SoakTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
