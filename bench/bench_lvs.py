"""lvs on gdsfactory-made circuits of growing size: time and peak memory.

The layouts and their schematics come from bench/gen_gf_layouts.py (run it
first with the fixture virtualenv). Each size runs in a fresh process so that
its peak resident memory is its own.

    python bench/bench_lvs.py LAYOUT_DIR [--sizes 1000,10000,100000]

Run with an interpreter that has the installed zarvo package.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import subprocess
import sys

CHILD = r"""
import json, resource, sys, time
import _zarvo
gds, netlist = sys.argv[1], sys.argv[2]
text = open(netlist).read()
best = float("inf")
for _ in range(3):
    t0 = time.perf_counter()
    report = _zarvo.lvs(gds, text, format="json")
    best = min(best, time.perf_counter() - t0)
ok = json.loads(report)["ok"]
peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "ok": ok, "peak_mib": peak_kib / 1024, "schematic_bytes": len(text)}))
"""


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("layouts", type=pathlib.Path)
    parser.add_argument("--sizes", default="1000,10000,100000")
    args = parser.parse_args()
    print(f"{'instances':>10} {'lvs (s)':>9} {'us/inst':>8} {'peak MiB':>9}  ok")
    for size in (int(s) for s in args.sizes.split(",")):
        gds = args.layouts / f"gf_grid_{size}.gds"
        netlist = args.layouts / f"gf_grid_{size}.netlist.json"
        out = subprocess.run([sys.executable, "-c", CHILD, str(gds), str(netlist)],
                             check=True, capture_output=True, text=True).stdout
        r = json.loads(out)
        print(f"{size:>10} {r['seconds']:>9.3f} {r['seconds'] / size * 1e6:>8.2f} {r['peak_mib']:>9.0f}  {r['ok']}")


if __name__ == "__main__":
    main()
