"""Start-up, memory and call-bridge benchmark: the widget beside the engine's floor (a bare
GtkWindow + WebKitWebView) and beside Chromium in app mode, all loading the same local
page, interleaved run by run.

usage: run.py --widget PATH --bare PATH --shim PATH [--chromium PATH] [--runs N] [--bridge-runs N]
              [--port P] [--out DIR]

The widget must be a build whose compiled-in address is http://127.0.0.1:PORT/ (47832 by
default)."""

import argparse
import contextlib
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 47832
URL = f"http://127.0.0.1:{PORT}/"  # replaced by --port
SETTLE_S = 5.0
WAIT_S = 90.0

CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--no-default-browser-check", "--password-store=basic"]


# ---------------------------------------------------------------------------
# The page server: serves the page of the current phase at "/" and timestamps reports


class Server:
    def __init__(self, port, pages=os.path.join(HERE, "pages")):
        self.lock = threading.Condition()
        self.page = "start.html"
        self.reports = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", content_type="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/":
                    with open(os.path.join(pages, owner.page), "rb") as f:
                        self._send(200, f.read(), "text/html; charset=utf-8")
                elif path == "/bridge_call.js":
                    # The pages' shared call and report functions.
                    with open(os.path.join(HERE, "pages", "bridge_call.js"), "rb") as f:
                        self._send(200, f.read(), "text/javascript; charset=utf-8")
                else:
                    self._send(404)

            def do_POST(self):
                arrived = time.monotonic()
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                try:
                    data = json.loads(body)
                except ValueError:
                    data = {"event": "unparsable"}
                data["_t"] = arrived
                with owner.lock:
                    owner.reports.append(data)
                    owner.lock.notify_all()
                self._send(204)

        class Quiet(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A program ended while its page was still talking: not a server fault.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.httpd = Quiet(("127.0.0.1", port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self, page):
        with self.lock:
            self.page = page
            self.reports.clear()

    def wait(self, event, proc, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for r in self.reports:
                    if r.get("event") == event:
                        return r
                if proc.poll() is not None:
                    raise RuntimeError(f"the program ended ({proc.returncode}) before reporting {event}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"no {event} report within {timeout:.0f} s")
                self.lock.wait(min(left, 0.5))


# ---------------------------------------------------------------------------
# Desktop and processes


def wait_for(fn, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not fn():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Desktop:
    def __init__(self, root):
        self.procs = []
        read_end, write_end = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.display = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=self.display)
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: self._x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").find("window id") >= 0,
                 "openbox")
        self.procs.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             "--SetDockType", "true"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                f"--address=unix:path={root}/bus"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        self.procs.append(bus)
        self.bus = bus.stdout.readline().strip()

    def _x(self, *cmd):
        return subprocess.run(cmd, env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True).stdout

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def proc_table():
    """pid -> (ppid, session id) for every live process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z":
            table[int(entry)] = (int(fields[1]), int(fields[3]))
    return table


def tree_of(pid):
    """The process, its descendants and whatever else runs in its session (helpers that
    detach from their parent, such as a crash handler)."""
    table = proc_table()
    members = {p for p, (_, sid) in table.items() if sid == pid}
    members.add(pid)
    grew = True
    while grew:
        grew = False
        for p, (ppid, _) in table.items():
            if ppid in members and p not in members:
                members.add(p)
                grew = True
    return {p for p in members if p in table}


def rollup(pid):
    """(Rss, Pss) in KiB from smaps_rollup; (0, 0) for a process that is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                    values[parts[0]] = int(parts[1])
    except OSError:
        return 0, 0
    return values.get("Rss:", 0), values.get("Pss:", 0)


def stop(proc):
    members = tree_of(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        pass
    for p in members | tree_of(proc.pid):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if proc.poll() is None:
        proc.wait()
    wait_for(lambda: not (members & set(proc_table())), "the program's processes to end", 15)


# ---------------------------------------------------------------------------
# One run


class Programs:
    def __init__(self, args, desktop):
        self.args = args
        self.desktop = desktop

    def env(self, home, extra=None):
        for sub in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        env = dict(os.environ)
        for name in ("WEBKIT_DISABLE_COMPOSITING_MODE", "LD_PRELOAD", "TOVARIN_BENCH_TRACE"):
            env.pop(name, None)
        env.update({"DISPLAY": self.desktop.display, "HOME": home, "DBUS_SESSION_BUS_ADDRESS": self.desktop.bus,
                    "XDG_CONFIG_HOME": f"{home}/config", "XDG_DATA_HOME": f"{home}/data",
                    "XDG_CACHE_HOME": f"{home}/cache", "XDG_RUNTIME_DIR": f"{home}/runtime", "LANG": "C.UTF-8"})
        env.update(extra or {})
        return env

    def command(self, name, home):
        if name == "widget":
            return [self.args.widget]
        if name in ("bare", "bare --refuse"):
            # The widget turns compositing off where there is no GPU; the floor does the same.
            return [self.args.bare, "--no-compositing", *name.split()[1:], URL]
        return [self.args.chromium, f"--app={URL}", f"--user-data-dir={home}/profile", "--window-size=400,780",
                *CHROMIUM_FLAGS]

    def launch(self, name, home, extra_env=None):
        log = open(os.path.join(home, f"{name}.log"), "wb")
        t0 = time.monotonic()
        proc = subprocess.Popen(self.command(name, home), env=self.env(home, extra_env), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        return t0, proc


class Session:
    """What a bench run needs: a scratch folder, the page server and the programs on a
    private desktop."""

    def __init__(self, programs, server, scratch, pages):
        self.programs, self.server, self.scratch, self.pages = programs, server, scratch, pages


@contextlib.contextmanager
def session(args, name, own_pages=False):
    """A Session for the programs of `args`, serving the bench's pages, or with own_pages
    an empty pages folder of its own; all taken down again, also when a run fails."""
    scratch = tempfile.mkdtemp(prefix=f"tovarin-{name}-")
    desktop = server = None
    try:
        pages = os.path.join(scratch, "pages") if own_pages else os.path.join(HERE, "pages")
        os.makedirs(pages, exist_ok=True)
        server = Server(args.port, pages)
        desktop = Desktop(scratch)
        yield Session(Programs(args, desktop), server, scratch, pages)
    finally:
        if desktop:
            desktop.close()
        if server:
            server.httpd.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


def startup_run(programs, server, name, scratch):
    home = tempfile.mkdtemp(prefix=f"{name}-", dir=scratch)
    server.reset("start.html")
    t0, proc = programs.launch(name, home)
    try:
        loaded = server.wait("loaded", proc)["_t"] - t0
        frames_report = server.wait("frames", proc)
        frames = frames_report["_t"] - t0
        time.sleep(max(0.0, frames_report["_t"] + SETTLE_S - time.monotonic()))
        host_rss, host_pss = rollup(proc.pid)
        tree = tree_of(proc.pid)
        tree_pss = sum(rollup(p)[1] for p in tree)
        return {"loaded_s": loaded, "frames_s": frames, "host_rss_mib": host_rss / 1024,
                "host_pss_mib": host_pss / 1024, "tree_pss_mib": tree_pss / 1024, "processes": len(tree)}
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)


def call_stamps(name, trace):
    """The shim's answer and arrival times (ns) of the bridge page's calls: 0 is the warm-up
    call, 1..1000 the sequential ones (arrival k and answer k belong to the same call),
    then the 1,000 in flight."""
    with open(trace) as f:
        answers = [int(line) for line in f if line.strip()]
    if len(answers) < 2001:
        raise RuntimeError(f"{name}: {len(answers)} answers traced, expected 2001")
    with open(trace + ".arrive") as f:
        arrivals = [int(line) for line in f if line.strip()]
    if len(arrivals) < 1001:
        raise RuntimeError(f"{name}: {len(arrivals)} arrivals traced, expected 2001")
    return answers, arrivals


def bridge_run(programs, server, name, scratch):
    home = tempfile.mkdtemp(prefix=f"{name}-bridge-", dir=scratch)
    trace = os.path.join(home, "trace.txt")
    server.reset("bridge.html")
    _, proc = programs.launch(name, home, {"LD_PRELOAD": programs.args.shim, "TOVARIN_BENCH_TRACE": trace})
    try:
        report = server.wait("bridge", proc, timeout=180)
        stamps, arrivals = call_stamps(name, trace)
        rounds = sorted((b - a) / 1000 for a, b in zip(stamps[0:1000], stamps[1:1001]))
        host = statistics.median((stamps[k] - arrivals[k]) / 1000 for k in range(1, 1001))
        return {"median_us": statistics.median(rounds), "p99_us": rounds[int(0.99 * len(rounds)) - 1],
                "host_us": host,
                "calls_per_s": 1000 / (report["burst_ms"] / 1000),
                "page_mean_us": report["sequential_ms"], "sample": report.get("sample")}
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)


# ---------------------------------------------------------------------------
# Summary


def summarise(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, digits):
    m, lo, hi = summarise(values)
    return f"{m:.{digits}f} [{lo:.{digits}f}–{hi:.{digits}f}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--bridge-runs", type=int, default=None,
                        help="call-bridge runs per program (default: --runs); the round trip varies by "
                             "a fifth from run to run on a virtual machine, so comparisons need 15 or more")
    parser.add_argument("--port", type=int, default=PORT)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    global URL
    URL = f"http://127.0.0.1:{args.port}/"
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.bridge_runs is None:
        args.bridge_runs = args.runs
    if args.bridge_runs < 1:
        parser.error("--bridge-runs must be at least 1")

    names = ["widget", "bare", "chromium"]
    startup = {n: [] for n in names}
    # The bench page is remote, so the widget refuses its calls: "bare --refuse" answers them
    # the same way and is what the widget is held to; plain "bare" shows the engine's answer.
    bridge_names = ["widget", "bare --refuse", "bare"]
    bridge = {n: [] for n in bridge_names}
    with session(args, "bench") as s:
        programs, server, scratch = s.programs, s.server, s.scratch
        for i in range(args.runs):
            order = names[i % 3:] + names[:i % 3]
            for name in order:
                startup[name].append(startup_run(programs, server, name, scratch))
                r = startup[name][-1]
                print(f"run {i + 1} {name:8} loaded {r['loaded_s']:.3f} s  frames {r['frames_s']:.3f} s  "
                      f"tree PSS {r['tree_pss_mib']:.0f} MiB", flush=True)
        for i in range(args.bridge_runs):
            for name in bridge_names[i % 3:] + bridge_names[:i % 3]:
                bridge[name].append(bridge_run(programs, server, name, scratch))
                r = bridge[name][-1]
                print(f"bridge run {i + 1} {name:13} median {r['median_us']:.0f} µs  p99 {r['p99_us']:.0f} µs  "
                      f"host {r['host_us']:.1f} µs  {r['calls_per_s']:.0f} calls/s", flush=True)

    def col(name, key, digits):
        return fmt([r[key] for r in startup[name]], digits)

    load = " / ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"\nLoad average at the end (1 / 5 / 15 min): {load}; other work on the machine skews every figure")
    print(f"\nStart-up and memory, {args.runs} interleaved runs each: median [min–max]"
          f"{'' if os.path.exists('/dev/dri') else ' (no GPU on this machine)'}")
    rows = [("launch → loaded (s)", "loaded_s", 3), ("launch → first frames (s)", "frames_s", 3),
            ("host process RSS (MiB)", "host_rss_mib", 1), ("host process PSS (MiB)", "host_pss_mib", 1),
            ("process tree PSS (MiB)", "tree_pss_mib", 1), ("processes in the tree", "processes", 0)]
    print(f"{'':28}{'widget':>24}{'bare WebKitGTK':>24}{'Chromium --app':>24}")
    for label, key, digits in rows:
        print(f"{label:28}" + "".join(f"{col(n, key, digits):>24}" for n in names))

    print(f"\nCall bridge, {args.bridge_runs} runs each: median [min–max] of the per-run figures")
    brows = [("round trip median (µs)", "median_us", 0), ("round trip p99 (µs)", "p99_us", 0),
             ("host: arrival → answer (µs)", "host_us", 1),
             ("page clock: mean of 1,000 (µs)", "page_mean_us", 0), ("1,000 in flight (calls/s)", "calls_per_s", 0)]
    print(f"{'':28}{'widget':>24}{'bare, refusing':>24}{'bare, answering':>24}")
    for label, key, digits in brows:
        print(f"{label:28}" + "".join(f"{fmt([r[key] for r in bridge[n]], digits):>24}" for n in bridge_names))
    print(f"widget's answer to the calls: {json.dumps(bridge['widget'][0]['sample'], ensure_ascii=False)}")

    med = {n: {k: statistics.median(r[k] for r in startup[n]) for k in startup[n][0]} for n in names}
    bmed = {n: {k: statistics.median(r[k] for r in bridge[n]) for k in ("median_us", "p99_us", "calls_per_s")}
            for n in bridge}
    rate, bare_rate = bmed["widget"]["calls_per_s"], bmed["bare --refuse"]["calls_per_s"]
    goals = [
        ("loaded within 1.05 × bare", med["widget"]["loaded_s"], 1.05 * med["bare"]["loaded_s"], "s"),
        ("first frames within 0.75 × Chromium", med["widget"]["frames_s"], 0.75 * med["chromium"]["frames_s"], "s"),
        ("tree PSS within 0.65 × Chromium", med["widget"]["tree_pss_mib"], 0.65 * med["chromium"]["tree_pss_mib"],
         "MiB"),
        ("own process PSS within bare + 3 MiB", med["widget"]["host_pss_mib"], med["bare"]["host_pss_mib"] + 3, "MiB"),
        ("bridge median within 1.05 × bare refusing", bmed["widget"]["median_us"],
         1.05 * bmed["bare --refuse"]["median_us"], "µs"),
        ("calls in flight within 1.05 × bare refusing's time", 1e6 / rate, 1.05 * 1e6 / bare_rate, "µs per call"),
    ]
    print("\nGoals (medians)")
    for label, value, limit, unit in goals:
        print(f"  {'met   ' if value <= limit else 'MISSED'} {label}: {value:.3f} {unit} (limit {limit:.3f} {unit})")
    print(f"  {'met   ' if rate >= 3500 else 'MISSED'} at least 3,500 calls/s in flight: {rate:.0f}")

    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "startup.json"), "w") as f:
            json.dump({"startup": startup, "bridge": bridge}, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
