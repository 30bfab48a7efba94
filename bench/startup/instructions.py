"""Instructions per call-bridge call, per process, for the widget and the bare web view,
counted by callgrind: unlike wall time they do not move with the machine's load.

Each program runs under callgrind twice, with N1 and N2 sequential calls from the same
remote page; the counters are zeroed after a warm-up and dumped after the calls, and the
difference of the two runs divided by N2 - N1 is what one call costs, free of start-up and
of the fixed pause around the counted calls. The bare program answers with --refuse, as
the widget answers this page (a remote caller is refused).

The handler's count is exact to a few hundred instructions. The whole processes' counts
also hold what runs by the clock (timers, the engine's housekeeping), and under callgrind
one call takes some 15 ms of wall time, so they move by about a tenth from run to run.

usage: instructions.py --widget PATH --bare PATH [--calls N1,N2] [--port P]

The widget must be a build whose compiled-in address is http://127.0.0.1:PORT/."""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import run

# The host's handler of one call in each program, counted inclusively.
HANDLERS = {"widget": "webshell::gtk::take_call(", "bare": ":answer_ipc "}


def counted(path, handler):
    """Total instructions in a callgrind dump, and the handler's inclusive share."""
    total = 0
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"^(?:summary|totals): (\d+)", line)
            if m:
                total = int(m.group(1))
                break
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                         capture_output=True, text=True).stdout
    inclusive = 0
    for line in out.splitlines():
        if handler in line:
            inclusive = max(inclusive, int(line.split()[0].replace(",", "")))
    return total, inclusive


def one(programs, server, pages, name, calls, scratch):
    home = tempfile.mkdtemp(prefix=f"{name}-{calls}-", dir=scratch)
    out = os.path.join(home, "callgrind")
    os.makedirs(out)
    with open(os.path.join(run.HERE, "pages", "calls.html")) as f:
        page = f.read().replace("__CALLS__", str(calls))
    with open(os.path.join(pages, "calls.html"), "w") as f:
        f.write(page)
    server.reset("calls.html")
    command = programs.command("bare --refuse" if name == "bare" else name, home)
    valgrind = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--trace-children-skip=*NetworkProcess*",
                f"--callgrind-out-file={out}/cg.%p", f"--log-file={out}/valgrind.%p.log"]
    # WebKit's own allocator defers to malloc under valgrind only when asked.
    proc = subprocess.Popen(valgrind + command, env=programs.env(home, {"Malloc": "1"}), stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(home, "out.log"), "wb"), stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        server.wait("ready", proc, timeout=1200)
        traced = [p for p in run.tree_of(proc.pid) if os.path.exists(f"{out}/cg.{p}")]
        for p in traced:
            subprocess.run(["callgrind_control", "--zero", str(p)], check=True, capture_output=True)
        server.wait("done", proc, timeout=1200)
        for p in traced:
            subprocess.run(["callgrind_control", "--dump", str(p)], check=True, capture_output=True)
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    result = {}
    for path in glob.glob(f"{out}/cg.*.1"):
        with open(path, errors="replace") as f:
            head = f.read(4096)
        role = "web" if "WebKitWebProcess" in head else "ui"
        result[role] = counted(path, HANDLERS[name])
    shutil.rmtree(home, ignore_errors=True)
    if set(result) != {"ui", "web"}:
        raise RuntimeError(f"{name}: no dump from {'both processes' if not result else 'one process'}")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--calls", default="300,900")
    parser.add_argument("--port", type=int, default=run.PORT)
    args = parser.parse_args()
    n1, n2 = (int(n) for n in args.calls.split(","))
    if not 0 < n1 < n2:
        parser.error("--calls needs two counts, the first smaller")
    run.URL = f"http://127.0.0.1:{args.port}/"
    args.shim = args.chromium = None

    per_call = {}
    with run.session(args, "instructions", own_pages=True) as s:
        for name in ("widget", "bare"):
            first, second = (one(s.programs, s.server, s.pages, name, n, s.scratch) for n in (n1, n2))
            per_call[name] = {role: [(b - a) / (n2 - n1) / 1000 for a, b in zip(first[role], second[role])]
                              for role in ("ui", "web")}
            print(f"{name}: counted {n1} and {n2} calls", flush=True)

    print(f"\nInstructions per call (thousands), from {n2 - n1} calls' difference")
    print(f"{'':34}{'widget':>10}{'bare':>10}{'widget − bare':>16}")
    rows = [("host's handler", "ui", 1), ("host (UI) process, all", "ui", 0), ("web process, all", "web", 0)]
    for label, role, i in rows:
        w, b = per_call["widget"][role][i], per_call["bare"][role][i]
        print(f"{label:34}{w:10.1f}{b:10.1f}{w - b:+16.1f}")
    w = per_call["widget"]["ui"][0] + per_call["widget"]["web"][0]
    b = per_call["bare"]["ui"][0] + per_call["bare"]["web"][0]
    print(f"{'both processes':34}{w:10.1f}{b:10.1f}{w - b:+16.1f}  ({100 * (w - b) / b:+.1f} %)")
    print("(the handler's figure is exact; whole processes include clock-driven work and vary by about 10 %)")


if __name__ == "__main__":
    sys.exit(main())
