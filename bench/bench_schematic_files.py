"""A schematic read from its file against the same schematic given as text: time and peak memory.

The LVS run of a layout with its gdsfactory netlist, three ways, each in a fresh process:

  text     _zarvo.lvs(layout, open(netlist).read(), format=FORMAT), the netlist text read in Python
  cli      zarvo lvs LAYOUT NETLIST -f FORMAT -o /dev/null
  load     _zarvo.load_schematics([NETLIST]) alone, no layout

Reading a file should cost what reading its text costs: `cli` and `load` are given as multiples
of `text`, both in wall time and in peak resident memory (the child's, from wait4; this script
itself stays small, so what the kernel carries over from it across exec is negligible).

    python bench/bench_schematic_files.py LAYOUT NETLIST.json [--format yaml|json|lyrdb] [--repeat 3]

LAYOUT and NETLIST come from bench/gen_gf_short_chips.py (meander_N) or bench/gen_gf_layouts.py
(gf_grid_N). Run with an interpreter that has the installed zarvo package (its `zarvo` script
beside it or on PATH); the best of `--repeat` runs is kept for each way.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

TEXT = "import sys, _zarvo; text = open(sys.argv[2]).read(); _zarvo.lvs(sys.argv[1], text, format=sys.argv[3])"
LOAD = "import sys, _zarvo; _zarvo.load_schematics([sys.argv[1]])"


def zarvo_script() -> str:
    beside = Path(sys.executable).with_name("zarvo")
    if beside.is_file():
        return str(beside)
    found = shutil.which("zarvo")
    if found is None:
        raise SystemExit("the zarvo console script is not installed beside this interpreter or on PATH")
    return found


def measure(argv: list[str]) -> tuple[float, float]:
    """Wall seconds and peak resident MiB of one child run."""
    t0 = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - t0
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1) or err.startswith("Error: ") or "Traceback" in err:
        raise SystemExit(f"{argv[:3]}... failed with status {code}: {err.strip()}")
    return seconds, usage.ru_maxrss / 1024


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("layout")
    ap.add_argument("netlist")
    ap.add_argument("--format", default="yaml", choices=["yaml", "json", "lyrdb"])
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    ways = {
        "text": [sys.executable, "-c", TEXT, args.layout, args.netlist, args.format],
        "cli": [zarvo_script(), "lvs", args.layout, args.netlist, "-f", args.format, "-o", os.devnull],
        "load": [sys.executable, "-c", LOAD, args.netlist],
    }
    best = {}
    for name, argv in ways.items():
        runs = [measure(argv) for _ in range(args.repeat)]
        best[name] = (min(s for s, _ in runs), min(m for _, m in runs))
    text_s, text_mib = best["text"]
    row = {"netlist": args.netlist, "netlist_mb": round(Path(args.netlist).stat().st_size / 1e6, 1),
           "format": args.format}
    for name, (s, mib) in best.items():
        row[name] = {"s": round(s, 2), "peak_mib": round(mib)}
        if name != "text":
            row[name]["time_x"] = round(s / text_s, 2)
            row[name]["peak_x"] = round(mib / text_mib, 2)
    print(json.dumps(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
