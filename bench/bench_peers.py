"""zarvo against its peers on the same files, in one run: time and peak memory.

    python bench/bench_peers.py LAYOUT_DIR [--sizes 1000,10000,100000,1000000] [--rounds 5]

LAYOUT_DIR holds gf_grid_N.gds and gf_grid_N.netlist.json from
bench/gen_gf_layouts.py. Three tables:

- extraction: `_zarvo.extract_netlist(path)` against `gdstk.read_gds(path)` and
  `klayout.db.Layout().read(path)`;
- the JSON schematic read: `_zarvo.convert(text)` (read, flatten, write) against
  `orjson.loads(text)` and `json.loads(text)`;
- peak memory of each reader, each in a fresh process, as the growth of the
  resident set over the process before the call, per instance.

Times are medians of `--rounds` rounds, the tools interleaved within a round.
Run with an interpreter that has the installed zarvo package and
bench/requirements.txt.
"""

from __future__ import annotations

import argparse
import gc
import json
import pathlib
import statistics
import subprocess
import sys
import time

PEAK_CHILD = r"""
import json, sys
kind, path = sys.argv[1], sys.argv[2]
# VmHWM, not ru_maxrss: Linux carries ru_maxrss over from the parent across exec.
def status_kib(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
if kind == "zarvo":
    import _zarvo
    run = lambda: _zarvo.extract_netlist(path)
elif kind == "gdstk":
    import gdstk
    run = lambda: gdstk.read_gds(path)
elif kind == "klayout":
    import klayout.db as db
    run = lambda: db.Layout().read(path)
else:
    import orjson, _zarvo
    text = open(path).read()
    run = (lambda: _zarvo.convert(text)) if kind == "convert" else (lambda: orjson.loads(text))
before = status_kib("VmRSS:")
result = run()
peak = status_kib("VmHWM:")
print(json.dumps({"growth_kib": peak - before}))
"""


def peak_growth_kib(kind: str, path: pathlib.Path) -> int:
    out = subprocess.run([sys.executable, "-c", PEAK_CHILD, kind, str(path)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["growth_kib"]


def medians(rounds: int, tools: dict) -> dict[str, float]:
    times: dict[str, list[float]] = {name: [] for name in tools}
    for _ in range(rounds):
        for name, f in tools.items():
            gc.collect()
            t0 = time.perf_counter()
            f()
            times[name].append(time.perf_counter() - t0)
    return {name: statistics.median(ts) for name, ts in times.items()}


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("layouts", type=pathlib.Path)
    ap.add_argument("--sizes", default="1000,10000,100000,1000000")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--no-memory", action="store_true", help="skip the peak memory table")
    args = ap.parse_args(argv)
    sizes = [int(s) for s in args.sizes.split(",") if s.strip()]

    import gdstk
    import klayout.db as db
    import orjson

    import _zarvo

    print("extraction: median seconds; per instance in microseconds")
    print(f"{'instances':>10} {'zarvo':>9} {'gdstk':>9} {'klayout':>9} {'zarvo/gdstk':>12} {'us/inst':>8}")
    per_instance = {}
    for n in sizes:
        gds = args.layouts / f"gf_grid_{n}.gds"
        m = medians(args.rounds, {
            "zarvo": lambda: _zarvo.extract_netlist(gds),
            "gdstk": lambda: gdstk.read_gds(gds),
            "klayout": lambda: db.Layout().read(str(gds)),
        })
        per_instance[n] = m["zarvo"] / n * 1e6
        print(f"{n:>10} {m['zarvo']:>9.4f} {m['gdstk']:>9.4f} {m['klayout']:>9.4f} "
              f"{m['zarvo'] / m['gdstk']:>11.2f}x {per_instance[n]:>8.2f}", flush=True)
    if len(sizes) > 1:
        print(f"per-instance cost {sizes[-1]} / {sizes[0]}: {per_instance[sizes[-1]] / per_instance[sizes[0]]:.2f}")

    print()
    print("JSON schematic read: median seconds")
    print(f"{'instances':>10} {'MB':>7} {'convert':>9} {'orjson':>9} {'json':>9} {'convert/orjson':>15}")
    for n in sizes:
        text = (args.layouts / f"gf_grid_{n}.netlist.json").read_text()
        m = medians(args.rounds if n < 1_000_000 else 3, {
            "convert": lambda: _zarvo.convert(text),
            "orjson": lambda: orjson.loads(text),
            "json": lambda: json.loads(text),
        })
        print(f"{n:>10} {len(text) / 1e6:>7.1f} {m['convert']:>9.4f} {m['orjson']:>9.4f} {m['json']:>9.4f} "
              f"{m['convert'] / m['orjson']:>14.2f}x", flush=True)
        del text

    if not args.no_memory:
        print()
        print("peak memory over the process before the call: KiB per instance (fresh process each)")
        print(f"{'instances':>10} {'zarvo extract':>14} {'gdstk':>8} {'klayout':>8} {'convert':>8} {'orjson':>8}")
        for n in sizes:
            gds = args.layouts / f"gf_grid_{n}.gds"
            schem = args.layouts / f"gf_grid_{n}.netlist.json"
            row = [peak_growth_kib(kind, gds) / n for kind in ("zarvo", "gdstk", "klayout")]
            row += [peak_growth_kib(kind, schem) / n for kind in ("convert", "orjson")]
            print(f"{n:>10} {row[0]:>14.2f} {row[1]:>8.2f} {row[2]:>8.2f} {row[3]:>8.2f} {row[4]:>8.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
