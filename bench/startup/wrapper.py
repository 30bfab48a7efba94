"""The page-side invoke function's own cost per call, measured inside the widget.

The page alternates blocks of 1,000 sequential calls made through the invoke function and
the same request made by hand with fetch; both go to the same endpoint of the same process
(the page is remote, so both are refused alike). The difference of the block medians is
what the invoke function adds to a call. Paired in one process, it is free of the scatter
between whole runs; the blocks still move by tens of microseconds on a virtual machine, so
the median over 8 runs is good to about 10 µs.

usage: wrapper.py --widget PATH [--runs N] [--port P]

The widget must be a build whose compiled-in address is http://127.0.0.1:PORT/."""

import argparse
import statistics
import sys
import tempfile

import run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--widget", required=True)
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--port", type=int, default=run.PORT)
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    run.URL = f"http://127.0.0.1:{args.port}/"
    args.bare = args.shim = args.chromium = None

    blocks = {"invoke": [], "fetch": []}
    with run.session(args, "wrapper") as s:
        for i in range(args.runs):
            home = tempfile.mkdtemp(prefix="widget-", dir=s.scratch)
            s.server.reset("wrapper.html")
            _, proc = s.programs.launch("widget", home)
            try:
                report = s.server.wait("wrapper", proc, timeout=300)
            finally:
                run.stop(proc)
            if "error" in report:
                raise RuntimeError(f"the page reports: {report['error']}")
            for name, values in report["us"].items():
                blocks[name].extend(values)
            print(f"run {i + 1}: invoke {statistics.median(report['us']['invoke']):.1f} µs, "
                  f"fetch {statistics.median(report['us']['fetch']):.1f} µs per call", flush=True)

    invoke, fetch = statistics.median(blocks["invoke"]), statistics.median(blocks["fetch"])
    print(f"\nSequential calls, median of {len(blocks['invoke'])} blocks of 1,000 each:")
    print(f"  through the invoke function  {invoke:7.1f} µs")
    print(f"  the same request by hand     {fetch:7.1f} µs")
    print(f"  the invoke function adds     {invoke - fetch:+7.1f} µs ({(invoke - fetch) / fetch:+.1%})")


if __name__ == "__main__":
    sys.exit(main())
