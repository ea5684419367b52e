#!/usr/bin/env python3
"""Generate hierarchical gdsfactory layouts of growing size for LVS benchmarks.

Three levels: a unit is a chain of four straights, a block a chain of four
units, and the top cell holds rows of blocks, each row one chain. Every sub-cell holds four
references added without names, so gdsfactory names them itself; the
recursive netlist then describes the top, the block and the unit, and LVS
matches the hierarchy level by level.

Run with the interpreter of the fixture virtualenv (tests/fixtures/requirements.txt),
VENV being that virtualenv outside the repository:

    "$VENV"/bin/python bench/gen_gf_hier_layouts.py OUTDIR --sizes 100000,200000

For every size N (leaf instances, a multiple of 16 is used) it writes
OUTDIR/gf_hier_N.gds and OUTDIR/gf_hier_N.netlist.json (gdsfactory's recursive
netlist of the top), and at the end OUTDIR/manifest_hier.json. The files are
large; do not commit them.
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import sys
import time
import warnings

import gdsfactory as gf

PIECE_LENGTH = 5.0
ROW_PITCH = 20.0
PER_SUBCELL = 4


def chain(name: str, piece: gf.Component) -> gf.Component:
    """Four unnamed references of `piece`, each one's o1 on the last one's o2."""
    c = gf.Component(name)
    refs = []
    for _ in range(PER_SUBCELL):
        r = c << piece
        if refs:
            r.connect("o1", refs[-1].ports["o2"])
        refs.append(r)
    c.add_port("o1", port=refs[0].ports["o1"])
    c.add_port("o2", port=refs[-1].ports["o2"])
    return c


def sub_cells() -> gf.Component:
    """The block, made once: every size shares it."""
    straight = gf.components.straight(length=PIECE_LENGTH)
    unit = chain("hier_unit", straight)
    return chain("hier_block", unit)


def build(n: int, block: gf.Component) -> tuple[gf.Component, int]:
    """The top cell and its leaf count (n rounded up to whole blocks)."""
    leaves_per_block = PER_SUBCELL * PER_SUBCELL
    blocks = math.ceil(n / leaves_per_block)
    per_row = max(1, math.ceil(math.sqrt(blocks)))

    c = gf.Component(f"gf_hier_{n}")
    port = 0
    for row in range(math.ceil(blocks / per_row)):
        refs = []
        for col in range(min(per_row, blocks - row * per_row)):
            r = c << block
            if refs:
                r.connect("o1", refs[-1].ports["o2"])
            else:
                r.dmove((0, row * ROW_PITCH))
            refs.append(r)
        c.add_port(f"p{port}", port=refs[0].ports["o1"])
        c.add_port(f"p{port + 1}", port=refs[-1].ports["o2"])
        port += 2
    return c, blocks * leaves_per_block


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", type=pathlib.Path)
    ap.add_argument("--sizes", default="10000,100000,200000",
                    help="comma-separated leaf instance counts (default: %(default)s)")
    args = ap.parse_args(argv)
    try:
        sizes = [int(s) for s in args.sizes.split(",") if s.strip()]
    except ValueError:
        print(f"bad --sizes: {args.sizes}", file=sys.stderr)
        return 2
    if not sizes or min(sizes) < 1:
        print("sizes must be positive integers", file=sys.stderr)
        return 2

    gf.gpdk.PDK.activate()
    args.outdir.mkdir(parents=True, exist_ok=True)
    manifest_path = args.outdir / "manifest_hier.json"
    manifest = json.loads(manifest_path.read_text()) if manifest_path.exists() else {"layouts": {}}
    manifest["gdsfactory"] = gf.__version__
    block = sub_cells()
    for n in sizes:
        name = f"gf_hier_{n}"
        t0 = time.perf_counter()
        c, leaves = build(n, block)
        t1 = time.perf_counter()
        gds = args.outdir / f"{name}.gds"
        c.write_gds(gds)
        t2 = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            netlist = c.get_netlist(recursive=True)
        t3 = time.perf_counter()
        schem = args.outdir / f"{name}.netlist.json"
        schem.write_text(json.dumps(netlist, indent=2) + "\n")
        entry = {
            "gds": gds.name,
            "schematic": schem.name,
            "top_cell": c.name,
            "leaf_instances": leaves,
            "top_instances": len(netlist[c.name]["instances"]),
            "netlists": len(netlist),
            "gds_bytes": gds.stat().st_size,
            "schematic_bytes": schem.stat().st_size,
            "build_s": round(t1 - t0, 3),
            "write_gds_s": round(t2 - t1, 3),
            "get_netlist_s": round(t3 - t2, 3),
        }
        manifest["layouts"][name] = entry
        print(json.dumps({name: entry}), flush=True)
    manifest_path.write_text(json.dumps(manifest, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
