"""lvs on gdsfactory-made circuits of growing size: time and peak memory.

The layouts and their schematics come from bench/gen_gf_layouts.py (flat grids,
gf_grid_N) or bench/gen_gf_hier_layouts.py (three-level hierarchies, gf_hier_N);
run those first with the fixture virtualenv. Each size runs in a fresh process
so that its peak resident memory is its own; within it, lvs runs `--repeat`
times on the same text, and the peak after each call shows whether repeated
calls keep a flat peak.

    python bench/bench_lvs.py LAYOUT_DIR [--sizes 1000,10000,100000,1000000] [--kind grid|hier]

The peak is given as the process's, and as its growth over the process
before the first call (which already holds the schematic text), each also as
a multiple of the schematic text's size. Run with an interpreter that has the
installed zarvo package.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import subprocess
import sys

CHILD = r"""
import json, sys, time
import _zarvo
gds, netlist, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
# VmHWM, not ru_maxrss: Linux carries ru_maxrss over from the parent across exec.
def status_kib(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
text = open(netlist).read()
before = status_kib("VmRSS:")
seconds, peaks = [], []
for _ in range(repeat):
    t0 = time.perf_counter()
    report = _zarvo.lvs(gds, text, format="json")
    seconds.append(time.perf_counter() - t0)
    peaks.append(status_kib("VmHWM:"))
print(json.dumps({"seconds": seconds, "ok": json.loads(report)["ok"], "peaks_kib": peaks,
                  "before_kib": before, "schematic_bytes": len(text.encode())}))
"""


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("layouts", type=pathlib.Path)
    parser.add_argument("--sizes", default="1000,10000,100000,1000000")
    parser.add_argument("--kind", choices=("grid", "hier"), default="grid")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"{'instances':>10} {'lvs (s)':>9} {'us/inst':>8} {'peak MiB':>9} {'x text':>7} "
          f"{'growth MiB':>11} {'x text':>7}  peak after each call (MiB)  ok")
    first = None
    for size in (int(s) for s in args.sizes.split(",")):
        stem = f"gf_{args.kind}_{size}"
        gds = args.layouts / f"{stem}.gds"
        netlist = args.layouts / f"{stem}.netlist.json"
        out = subprocess.run([sys.executable, "-c", CHILD, str(gds), str(netlist), str(args.repeat)],
                             check=True, capture_output=True, text=True).stdout
        r = json.loads(out)
        best = min(r["seconds"])
        per = best / size * 1e6
        first = first or per
        text_mib = r["schematic_bytes"] / 2**20
        peak = r["peaks_kib"][-1] / 1024
        growth = peak - r["before_kib"] / 1024
        each = " ".join(f"{p / 1024:.0f}" for p in r["peaks_kib"])
        print(f"{size:>10} {best:>9.3f} {per:>8.2f} {peak:>9.0f} {peak / text_mib:>7.2f} "
              f"{growth:>11.0f} {growth / text_mib:>7.2f}  {each:<26}  {r['ok']}  "
              f"(per instance x{per / first:.2f} of the smallest)", flush=True)


if __name__ == "__main__":
    main()
