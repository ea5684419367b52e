"""extract_netlist against gdsfactory's own path, side by side in one process.

For each layout, zarvo's `_zarvo.extract_netlist(path)` and gdsfactory's
`gf.import_gds(path)` then `get_netlist()` run on the same file. The layouts
come from bench/gen_gf_layouts.py (a chain grid of MMIs and straights, made by
gdsfactory); they are written first when the directory has none.

    python bench/bench_extract_netlist.py LAYOUT_DIR [--sizes 100,1000,10000,100000]

Run with an interpreter that has both the installed zarvo package and the
pinned gdsfactory of tests/fixtures/requirements.txt.
"""

from __future__ import annotations

import argparse
import gc
import json
import pathlib
import subprocess
import sys
import time
import warnings

HERE = pathlib.Path(__file__).resolve().parent


def best_of(runs: int, f) -> float:
    best = float("inf")
    for _ in range(runs):
        gc.collect()
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("layouts", type=pathlib.Path)
    ap.add_argument("--sizes", default="100,1000,10000,100000")
    ap.add_argument("--runs", type=int, default=5, help="zarvo runs per layout, best kept")
    ap.add_argument("--gf-runs", type=int, default=1, help="gdsfactory runs per layout, best kept")
    args = ap.parse_args(argv)
    sizes = [int(s) for s in args.sizes.split(",") if s.strip()]

    missing = [n for n in sizes if not (args.layouts / f"gf_grid_{n}.gds").exists()]
    if missing:
        # Written by another process so that this one's gdsfactory starts clean.
        subprocess.run([sys.executable, str(HERE / "gen_gf_layouts.py"), str(args.layouts),
                        "--sizes", ",".join(map(str, missing))], check=True)

    warnings.simplefilter("ignore")
    import gdsfactory as gf

    import _zarvo

    gf.gpdk.PDK.activate()
    print(f"gdsfactory {gf.__version__}")
    print(f"{'instances':>10} {'zarvo ms':>10} {'gdsfactory ms':>14} {'ratio':>8}  nets (zarvo / gdsfactory)")
    for n in sizes:
        path = args.layouts / f"gf_grid_{n}.gds"
        text = _zarvo.extract_netlist(path, format="json")
        zarvo_nets = len(json.loads(text).get("nets", []))
        t_zarvo = best_of(args.runs, lambda: _zarvo.extract_netlist(path))

        netlists = []

        def gdsfactory_path():
            c = gf.import_gds(path)
            netlists.append(c.get_netlist())

        t_gf = best_of(args.gf_runs, gdsfactory_path)
        gf_nets = len(netlists[-1].get("nets", []))
        print(f"{n:>10} {t_zarvo * 1e3:>10.2f} {t_gf * 1e3:>14.1f} {t_gf / t_zarvo:>7.1f}x  "
              f"{zarvo_nets} / {gf_nets}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
