"""lvs with short detection on gdsfactory-made circuits: time and peak memory.

The layouts come from bench/gen_gf_layouts.py with --cladding (run it first
with the fixture virtualenv): rows of MMIs and straights whose cores (1/0) and
claddings (111/0) meet wherever the circuit joins, and nowhere else. For each
size this measures

  extract   _zarvo.extract_netlist(gds): the extraction alone
  lvs       _zarvo.lvs without short detection
  shorts    _zarvo.lvs with short layer 1/0 and connected pair 1/0 - 111/0
  auto      the same with equivalent_ports="auto" (groups from the shapes)

Times are the best of --repeat runs of each, taken in turns in one process
so that a busy machine slows all three alike; "added" is shorts - lvs. Peak
resident memory is measured in a fresh process per mode.

    python bench/bench_lvs_shorts.py LAYOUT_DIR [--sizes 1000,10000,100000] [--repeat 5]

Run with an interpreter that has the installed zarvo package. Every run must
pass (the layouts have no shorts).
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
modes, gds, netlist, repeat = sys.argv[1].split(","), sys.argv[2], sys.argv[3], int(sys.argv[4])
text = open(netlist).read()
layers = dict(short_layers=[(1, 0)], connected_layers=[((1, 0), (111, 0))])
best = {m: float("inf") for m in modes}
ok = {}
for _ in range(repeat):
    for mode in modes:
        t0 = time.perf_counter()
        if mode == "extract":
            _zarvo.extract_netlist(gds, format="json")
        else:
            extra = {"shorts": layers, "auto": dict(layers, equivalent_ports="auto")}.get(mode, {})
            report = _zarvo.lvs(gds, text, format="json", **extra)
        best[mode] = min(best[mode], time.perf_counter() - t0)
        if mode != "extract":
            ok[mode] = json.loads(report)["ok"]
peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "ok": ok, "peak_mib": peak_kib / 1024}))
"""

MODES = ("extract", "lvs", "shorts", "auto")


def child(modes: tuple[str, ...], gds: pathlib.Path, netlist: pathlib.Path, repeat: int) -> dict:
    out = subprocess.run([sys.executable, "-c", CHILD, ",".join(modes), str(gds), str(netlist), str(repeat)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("layouts", type=pathlib.Path)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"{'instances':>10} {'extract s':>10} {'lvs s':>8} {'shorts s':>9} {'added s':>8} {'auto s':>7} "
          f"{'extract MiB':>12} {'lvs MiB':>8} {'shorts MiB':>11} {'auto MiB':>9}  ok")
    for size in (int(s) for s in args.sizes.split(",")):
        gds = args.layouts / f"gf_grid_clad_{size}.gds"
        netlist = args.layouts / f"gf_grid_clad_{size}.netlist.json"
        timed = child(MODES, gds, netlist, args.repeat)
        t = timed["seconds"]
        peak = {m: child((m,), gds, netlist, 1)["peak_mib"] for m in MODES}
        ok = "/".join(str(timed["ok"][m]) for m in MODES[1:])
        print(f"{size:>10} {t['extract']:>10.3f} {t['lvs']:>8.3f} {t['shorts']:>9.3f} "
              f"{t['shorts'] - t['lvs']:>8.3f} {t['auto']:>7.3f} {peak['extract']:>12.0f} {peak['lvs']:>8.0f} "
              f"{peak['shorts']:>11.0f} {peak['auto']:>9.0f}  {ok}", flush=True)


if __name__ == "__main__":
    main()
