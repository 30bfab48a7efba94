"""What the widget costs while hidden, beside what it costs while shown, in one run.

Starts the real widget (a build whose compiled-in address is the end-to-end stand-in
server, http://127.0.0.1:47831/) under Xvfb with a window manager and a tray host, on a
page that animates and ticks a clock. It measures, for the whole process tree (the widget
and the engine's processes), CPU time per second and PSS while the window is shown, then
again after it was hidden from the tray for a settle time; the widget's own wake-ups per
second while hidden (context switches of all its threads); and, after a second tray click
shows the window again, how long until the page draws its next frame.

usage: run.py --widget PATH [--settle S] [--hidden-settle S] [--window S] [--runs N] [--json FILE]"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import harness  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def tree(pgid):
    return harness._group_members(pgid)


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])  # utime + stime


def pss_kib(pid, field="Pss:"):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def switches(pid):
    """Context switches per thread of `pid`: a thread sleeps and wakes once per switch."""
    out = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                out[tid] = sum(int(line.split()[1]) for line in f
                               if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def measure(pid, window):
    """CPU ms per second of the tree, PSS of the tree and per process, and the widget's own
    context switches per second, over `window` seconds."""
    pids = tree(pid)
    c0 = {p: cpu_ticks(p) for p in pids}
    s0 = switches(pid)
    t0 = time.monotonic()
    time.sleep(window)
    dt = time.monotonic() - t0
    pids = tree(pid)
    cpu = sum(cpu_ticks(p) - c0.get(p, 0) for p in pids) / CLK_TCK
    s1 = switches(pid)
    wake = sum(n - s0.get(tid, 0) for tid, n in s1.items()) / dt
    threads = len(s1)
    by_thread = {}
    for tid, n in s1.items():
        if n - s0.get(tid, 0):
            name = comm(f"{pid}/task/{tid}")
            by_thread[name] = by_thread.get(name, 0) + round((n - s0.get(tid, 0)) / dt, 2)
    per = {f"{comm(p)}[{p}]": pss_kib(p) for p in pids}
    anon = sum(pss_kib(p, "Pss_Anon:") for p in pids)
    return {"cpu_ms_per_s": 1000 * cpu / dt, "pss_mib": sum(per.values()) / 1024, "pss_anon_mib": anon / 1024,
            "pss_by_process_mib": {k: round(v / 1024, 1) for k, v in per.items()},
            "own_wakeups_per_s": wake, "own_threads": threads,
            "own_wakeups_by_thread": by_thread}


class Bench(harness.WidgetTest):
    def runTest(self):
        pass


def one_run(args):
    case = Bench()
    case.root_page = "busy.html"
    case.setUp()
    try:
        w = case.start_widget(binary=args.widget, label="bench")
        case.server.wait_report("the page's load", lambda r: r.get("event") == "load", harness.START_TIMEOUT)
        case.server.wait_report("the first paint", lambda r: r.get("event") == "painted")
        w.wait_shown()
        icon = w.tray_icon()
        time.sleep(args.settle)
        shown = measure(w.pid, args.window)

        case.desktop.click_icon(icon, 1)
        w.wait_shown(False)
        time.sleep(args.hidden_settle)
        hidden = measure(w.pid, args.window)

        clicked = time.time()
        case.desktop.click_icon(icon, 1)
        w.wait_shown()
        resumed = case.server.wait_report("a frame after showing",
                                          lambda r: r.get("event") == "resumed" and r["at"] / 1000 >= clicked - 0.05)
        case.server.wait_report("the page to see itself visible again",
                                lambda r: r.get("event") == "visibility" and r.get("visibility") == "visible")
        visibility = [r.get("visibility") for r in case.server.reports_of("visibility")]
        loads = len(case.server.reports_of("load"))
        return {"shown": shown, "hidden": hidden, "page_visibility_events": visibility,
                "show_to_frame_ms": resumed["at"] - clicked * 1000, "page_loads": loads,
                "ticks_kept": resumed.get("ticks")}
    finally:
        case.doCleanups()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--widget", required=True)
    ap.add_argument("--settle", type=float, default=10)
    ap.add_argument("--hidden-settle", type=float, default=60)
    ap.add_argument("--window", type=float, default=20)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--json")
    args = ap.parse_args()

    # The bench's page lives beside this script; everything else the stand-in serves.
    page = harness.StandInServer.page
    harness.StandInServer.page = staticmethod(
        lambda name: open(os.path.join(HERE, name), "rb").read() if name == "busy.html" else page(name))
    os.environ.setdefault("TOVARIN_E2E_ARTIFACTS", tempfile.mkdtemp(prefix="tovarin-hidden-"))

    runs = [one_run(args) for _ in range(args.runs)]
    for i, r in enumerate(runs, 1):
        s, h = r["shown"], r["hidden"]
        print(f"run {i}: shown {s['cpu_ms_per_s']:.1f} ms/s CPU, {s['pss_mib']:.1f} MiB PSS | "
              f"hidden {h['cpu_ms_per_s']:.2f} ms/s ({100 * h['cpu_ms_per_s'] / s['cpu_ms_per_s']:.2f} %), "
              f"{h['pss_mib']:.1f} MiB ({100 * h['pss_mib'] / s['pss_mib']:.1f} %; "
              f"anonymous {s['pss_anon_mib']:.1f} → {h['pss_anon_mib']:.1f} MiB), "
              f"widget wake-ups {h['own_wakeups_per_s']:.2f}/s | "
              f"shown again: next frame after {r['show_to_frame_ms']:.0f} ms, page loads {r['page_loads']}, "
              f"page visibility {r['page_visibility_events']}")
        print(f"  PSS shown  {s['pss_by_process_mib']}\n  PSS hidden {h['pss_by_process_mib']}")
        print(f"  widget wake-ups/s by thread, hidden: {h['own_wakeups_by_thread']}")
    if len(runs) > 1:
        med = lambda f: statistics.median(f(r) for r in runs)  # noqa: E731
        print(f"median: hidden/shown CPU {med(lambda r: 100 * r['hidden']['cpu_ms_per_s'] / r['shown']['cpu_ms_per_s']):.2f} %, "
              f"PSS {med(lambda r: 100 * r['hidden']['pss_mib'] / r['shown']['pss_mib']):.1f} %, "
              f"wake-ups {med(lambda r: r['hidden']['own_wakeups_per_s']):.2f}/s, "
              f"show→frame {med(lambda r: r['show_to_frame_ms']):.0f} ms")
    # What must hold whatever the figures: hiding and showing kept the page (no reload) and
    # the page was told both times.
    broken = [i for i, r in enumerate(runs, 1)
              if r["page_loads"] != 1 or r["page_visibility_events"][-2:] != ["hidden", "visible"]]
    if broken:
        print(f"runs {broken}: the page was reloaded or not told it was hidden and shown again", file=sys.stderr)
        sys.exit(1)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(runs, f, indent=1)


if __name__ == "__main__":
    main()
