"""Where a call's round trip goes, hop by hop: the widget beside the bare web view, both
answering the calls and refusing them (--refuse) as the widget refuses this remote page.

The preloaded shim stamps, in the host, when each sequential call reaches the handler and
when it is answered, and in the web process every message on its connection to the host.
For call k, with the answer at F(k) and the next call's arrival at A(k+1):
  host           A(k) → F(k)
  to the page    F(k) → the web process's first receive after it
  page           that receive → the web process's last send before A(k+1)
  to the host    that send → A(k+1)
Medians per run, then the median over the runs.

usage: hops.py --widget PATH --bare PATH --shim PATH [--runs N] [--port P]"""

import argparse
import bisect
import collections
import os
import statistics
import struct
import sys
import tempfile

import run

STAMP = struct.Struct("qiiii")  # ns, fd, bytes, thread, direction (1 sent, 2 received)
SEGMENTS = ("host", "to the page", "page", "to the host", "round trip")


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline") as f:
            return f.read()
    except OSError:  # ended meanwhile
        return ""


def socket_stamps(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for offset in range(0, len(data), STAMP.size):
        stamp = STAMP.unpack_from(data, offset)
        if stamp[0] == 0:
            break
        out.append(stamp)
    return out


def one(programs, server, name, scratch):
    home = tempfile.mkdtemp(prefix=f"{name}-hops-", dir=scratch)
    sockets = os.path.join(home, "sockets")
    os.makedirs(sockets)
    trace = os.path.join(home, "trace.txt")
    server.reset("bridge.html")
    _, proc = programs.launch(name, home, {"LD_PRELOAD": programs.args.shim, "TOVARIN_BENCH_TRACE": trace,
                                           "TOVARIN_BENCH_SOCKETS": sockets})
    try:
        server.wait("bridge", proc, timeout=180)
        web = [p for p in run.tree_of(proc.pid) if "WebKitWebProcess" in command_line(p)]
    finally:
        run.stop(proc)
    answers, arrivals = run.call_stamps(name, trace)
    if len(web) != 1:
        raise RuntimeError(f"{name}: {len(web)} web processes, expected 1")
    stamps = socket_stamps(os.path.join(sockets, f"{web[0]}.bin"))
    # The connection to the host is the busiest one during the sequential calls.
    busy = collections.Counter(s[1] for s in stamps if arrivals[1] <= s[0] <= arrivals[1000])
    fd = busy.most_common(1)[0][0]
    received = sorted(s[0] for s in stamps if s[1] == fd and s[4] == 2)
    sent = sorted(s[0] for s in stamps if s[1] == fd and s[4] == 1)
    spans = collections.defaultdict(list)
    for k in range(1, 1000):
        answer, following = answers[k], arrivals[k + 1]
        i = bisect.bisect_left(received, answer)
        j = bisect.bisect_left(sent, following) - 1
        if i >= len(received) or j < 0 or not answer <= received[i] <= sent[j] <= following:
            continue
        for segment, value in zip(SEGMENTS, (answer - arrivals[k], received[i] - answer, sent[j] - received[i],
                                             following - sent[j], following - arrivals[k])):
            spans[segment].append(value / 1000)
    if len(spans["round trip"]) < 900:
        raise RuntimeError(f"{name}: only {len(spans['round trip'])} calls could be split")
    return {segment: statistics.median(values) for segment, values in spans.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--port", type=int, default=run.PORT)
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    run.URL = f"http://127.0.0.1:{args.port}/"
    args.chromium = None

    names = ["widget", "bare", "bare --refuse"]
    results = {n: [] for n in names}
    with run.session(args, "hops") as s:
        for i in range(args.runs):
            for name in names[i % 3:] + names[:i % 3]:
                results[name].append(one(s.programs, s.server, name, s.scratch))

    print(f"Sequential calls, {args.runs} interleaved runs each: median over the runs of each run's median (µs)")
    print(f"{'':16}" + "".join(f"{n:>16}" for n in names))
    for segment in SEGMENTS:
        print(f"{segment:16}" + "".join(f"{statistics.median(r[segment] for r in results[n]):16.1f}" for n in names))


if __name__ == "__main__":
    sys.exit(main())
