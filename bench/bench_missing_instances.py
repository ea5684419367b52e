"""lvs of a layout the schematic knows nothing of: an N x N array of a 13-port
cell (tests/data/gf/many_ports.gds) against an empty schematic, so every
element is missing from the schematic and every port is open. Time and peak
memory per report format, each run in a fresh process under an address-space
limit, so that a run the memory bound refuses shows its message.

    python bench/bench_missing_instances.py [--sides 100,300,1000] [--formats yaml,json,lyrdb]
                                            [--cap-gib 6] [--dir /tmp]

Run with an interpreter that imports the zarvo under test (PYTHONPATH).
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from gds_records import array_gds  # noqa: E402

CHILD = r"""
import json, sys, _zarvo
gds, fmt = sys.argv[1], sys.argv[2]
try:
    text = _zarvo.lvs(gds, json.dumps({"TOP": {}}), format=fmt)
    print(json.dumps({"bytes": len(text)}))
except (ValueError, MemoryError) as error:
    print(json.dumps({"error": f"{type(error).__name__}: {error}"}))
"""


def run(gds: pathlib.Path, fmt: str, cap: int) -> tuple[dict, float, float]:
    start = time.perf_counter()
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(gds), fmt], stdout=subprocess.PIPE,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        return {"error": f"exit status {os.waitstatus_to_exitcode(status)}"}, seconds, usage.ru_maxrss / 2**20
    return json.loads(out), seconds, usage.ru_maxrss / 2**20


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--sides", default="100,300,1000")
    parser.add_argument("--formats", default="yaml,json,lyrdb")
    parser.add_argument("--cap-gib", type=float, default=6)
    parser.add_argument("--dir", type=pathlib.Path, default=pathlib.Path("/tmp"))
    args = parser.parse_args()
    cap = int(args.cap_gib * 2**30)
    print(f"{'elements':>9} {'ports':>9} {'format':>6} {'seconds':>8} {'peak GiB':>9}  outcome")
    for side in (int(s) for s in args.sides.split(",")):
        gds = array_gds(args.dir / f"many_ports_{side}x{side}.gds", ROOT / "tests/data/gf/many_ports.gds",
                        "many_ports", side, side)
        for fmt in args.formats.split(","):
            r, seconds, peak = run(gds, fmt, cap)
            outcome = r.get("error") or f"{r['bytes'] / 1e6:.0f} MB of report"
            print(f"{side * side:>9} {13 * side * side:>9} {fmt:>6} {seconds:>8.2f} {peak:>9.2f}  {outcome}",
                  flush=True)
        gds.unlink()


if __name__ == "__main__":
    main()
