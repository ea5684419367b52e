"""lvs with short detection on gdsfactory-made circuits: time and peak memory.

The layouts come from bench/gen_gf_layouts.py with --cladding (run it first
with the fixture virtualenv): rows of MMIs and straights whose cores (1/0) and
claddings (111/0) meet wherever the circuit joins, and nowhere else. For each
size this times, each in a fresh process so that its peak resident memory is
its own:

  extract   _zarvo.extract_netlist(gds): the extraction alone
  lvs       _zarvo.lvs without short detection
  shorts    _zarvo.lvs with short layer 1/0 and connected pair 1/0 - 111/0

    python bench/bench_lvs_shorts.py LAYOUT_DIR [--sizes 1000,10000,100000] [--repeat 3]

Run with an interpreter that has the installed zarvo package. Shorts cost is
"shorts - lvs"; every run must pass (the layouts have no shorts).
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
mode, gds, netlist, repeat = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
text = open(netlist).read()
layers = dict(short_layers=[(1, 0)], connected_layers=[((1, 0), (111, 0))])
best, ok = float("inf"), None
for _ in range(repeat):
    t0 = time.perf_counter()
    if mode == "extract":
        _zarvo.extract_netlist(gds, format="json")
    else:
        report = _zarvo.lvs(gds, text, format="json", **(layers if mode == "shorts" else {}))
    best = min(best, time.perf_counter() - t0)
    if mode != "extract":
        ok = json.loads(report)["ok"]
peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "ok": ok, "peak_mib": peak_kib / 1024}))
"""

MODES = ("extract", "lvs", "shorts")


def measure(mode: str, gds: pathlib.Path, netlist: pathlib.Path, repeat: int) -> dict:
    out = subprocess.run([sys.executable, "-c", CHILD, mode, str(gds), str(netlist), str(repeat)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("layouts", type=pathlib.Path)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"{'instances':>10} " + " ".join(f"{m + ' (s)':>12} {m + ' MiB':>11}" for m in MODES)
          + f" {'shorts-lvs':>11}  ok")
    for size in (int(s) for s in args.sizes.split(",")):
        gds = args.layouts / f"gf_grid_clad_{size}.gds"
        netlist = args.layouts / f"gf_grid_clad_{size}.netlist.json"
        r = {m: measure(m, gds, netlist, args.repeat) for m in MODES}
        cells = " ".join(f"{r[m]['seconds']:>12.3f} {r[m]['peak_mib']:>11.0f}" for m in MODES)
        extra = r["shorts"]["seconds"] - r["lvs"]["seconds"]
        print(f"{size:>10} {cells} {extra:>11.3f}  {r['lvs']['ok']}/{r['shorts']['ok']}", flush=True)


if __name__ == "__main__":
    main()
