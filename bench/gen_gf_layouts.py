#!/usr/bin/env python3
"""Generate gdsfactory-made layouts of growing size for extraction and LVS benchmarks.

Each layout is a grid of rows; a row is a chain of units, a unit being a 2x2 MMI
followed by two straights on its outputs, the next unit's MMI taking both
straights. Every joint is a pair of facing ports at the same point, so the
circuit is fully connected inside a row; the ports left open at the row ends
become the top cell's ports p0, p1, ...

Run with the interpreter of the fixture virtualenv (tests/fixtures/requirements.txt),
VENV being that virtualenv outside the repository:

    "$VENV"/bin/python bench/gen_gf_layouts.py OUTDIR
    "$VENV"/bin/python bench/gen_gf_layouts.py OUTDIR --sizes 100,1000 --time-gdsfactory

With --cladding the waveguides and MMIs also draw a cladding on WGCLAD (111/0),
1 um beyond the core, and the MMI outputs sit 4 um apart so that neighbouring
claddings and cores meet only where the circuit joins: layouts for short
detection across a connected pair (1/0 with 111/0); the files are then named
gf_grid_clad_N.

With --arrays each row is an MMI whose two outputs feed an array of abutting
straights each (GDS AREFs, one row of columns apiece), the inputs and the
arrays' far ends becoming top ports: the N instances are mostly array
elements; the files are then named gf_grid_arr_N.

For every size N it writes OUTDIR/gf_grid_N.gds and OUTDIR/gf_grid_N.netlist.json
(gdsfactory's recursive netlist of the component: the schematic), and at the end
OUTDIR/manifest.json with the counts and the seconds each step took. With
--time-gdsfactory it also times gdsfactory's own view of each layout,
gf.import_gds(path) then get_netlist(), each in a fresh process.
The files are large; do not commit them.
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import subprocess
import sys
import time
import warnings

import gdsfactory as gf

STRAIGHT_LENGTH = 10.0
ROW_PITCH = 10.0


def build(n: int, cladding: bool = False) -> gf.Component:
    """A component with exactly n placed instances."""
    if cladding:
        xs = gf.cross_section.strip(cladding_layers=("WGCLAD",), cladding_offsets=(1.0,))
        mmi = gf.components.mmi2x2(cross_section=xs, gap_mmi=3, width_taper=1.0)
        straight = gf.components.straight(length=STRAIGHT_LENGTH, cross_section=xs)
    else:
        mmi = gf.components.mmi2x2()
        straight = gf.components.straight(length=STRAIGHT_LENGTH)
    in_x = mmi.ports["o1"].x  # both inputs share this x, both outputs the other
    out_x = mmi.ports["o3"].x
    unit_pitch = out_x - in_x + STRAIGHT_LENGTH
    # rows of about equal length, the grid roughly square in unit count
    units = math.ceil(n / 3)
    per_row = max(1, math.ceil(math.sqrt(units)))

    c = gf.Component(f"gf_grid_clad_{n}" if cladding else f"gf_grid_{n}")
    placed = 0
    k = 0
    while placed < n:
        row, col = divmod(k, per_row)
        x0 = col * unit_pitch
        y0 = row * ROW_PITCH
        m = c.add_ref(mmi, name=f"m{row}_{col}")
        m.dmove((x0, y0))
        placed += 1
        for tag, out in (("t", "o3"), ("b", "o4")):
            if placed == n:
                break
            s = c.add_ref(straight, name=f"s{tag}{row}_{col}")
            p = mmi.ports[out]
            s.dmove((x0 + p.x, y0 + p.y))
            placed += 1
        k += 1

    # every port that meets no other becomes a top port, in instance order
    seen: dict[tuple[int, int], int] = {}
    ports = []
    for inst in c.insts:
        for p in inst.ports:
            key = (round(p.x * 1000), round(p.y * 1000))  # nanometres
            seen[key] = seen.get(key, 0) + 1
            ports.append((key, p))
    i = 0
    for key, p in ports:
        if seen[key] == 1:
            c.add_port(f"p{i}", port=p)
            i += 1
    return c


def build_arrays(n: int) -> gf.Component:
    """A component of about n instances (at least n), most of them elements of
    arrays: per row an MMI and an array of straights on each of its outputs."""
    mmi = gf.components.mmi2x2()
    straight = gf.components.straight(length=STRAIGHT_LENGTH)
    # about as many rows as straights in a row's two arrays together
    rows = max(1, math.isqrt(n))
    columns = max(1, math.ceil((n - rows) / (2 * rows)))
    c = gf.Component(f"gf_grid_arr_{n}")
    for row in range(rows):
        y0 = row * ROW_PITCH
        m = c.add_ref(mmi, name=f"m{row}")
        m.dmove((0, y0))
        c.add_port(f"p{4 * row}", port=m.ports["o1"])
        c.add_port(f"p{4 * row + 1}", port=m.ports["o2"])
        for k, (tag, out) in enumerate((("t", "o3"), ("b", "o4"))):
            p = mmi.ports[out]
            a = c.add_ref(straight, name=f"{tag}{row}", columns=columns, rows=1,
                          column_pitch=STRAIGHT_LENGTH, row_pitch=0)
            a.dmove((p.x, y0 + p.y))
            c.add_port(f"p{4 * row + 2 + k}", port=a.ports["o2", columns - 1, 0])
    return c


def time_gdsfactory(gds: pathlib.Path) -> dict[str, float | int]:
    """gdsfactory's own extraction of a written layout, in a fresh process."""
    code = (
        "import json, sys, time, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "import gdsfactory as gf\n"
        "gf.gpdk.PDK.activate()\n"
        "t0 = time.perf_counter()\n"
        "c = gf.import_gds(sys.argv[1])\n"
        "t1 = time.perf_counter()\n"
        "n = c.get_netlist()\n"
        "t2 = time.perf_counter()\n"
        "print(json.dumps({'import_gds_s': round(t1 - t0, 3),"
        " 'get_netlist_s': round(t2 - t1, 3), 'nets': len(n['nets'])}))\n"
    )
    out = subprocess.run([sys.executable, "-c", code, str(gds)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", type=pathlib.Path)
    ap.add_argument("--sizes", default="100,1000,10000,100000",
                    help="comma-separated instance counts (default: %(default)s)")
    ap.add_argument("--time-gdsfactory", action="store_true",
                    help="also time gf.import_gds(path).get_netlist() on each layout")
    ap.add_argument("--cladding", action="store_true",
                    help="draw a cladding layer too (files gf_grid_clad_N), for short detection")
    ap.add_argument("--arrays", action="store_true",
                    help="place most instances as array elements (files gf_grid_arr_N)")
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
    manifest = {"gdsfactory": gf.__version__, "layouts": {}}
    for n in sizes:
        if args.arrays and args.cladding:
            print("--arrays and --cladding do not go together", file=sys.stderr)
            return 2
        name = f"gf_grid_arr_{n}" if args.arrays else f"gf_grid_clad_{n}" if args.cladding else f"gf_grid_{n}"
        t0 = time.perf_counter()
        c = build_arrays(n) if args.arrays else build(n, args.cladding)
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
        t4 = time.perf_counter()
        top = netlist[next(iter(netlist))]
        entry = {
            "gds": gds.name,
            "schematic": schem.name,
            "top_cell": c.name,
            "instances": len(top["instances"]),
            # array elements one by one
            "placed": sum(i["array"]["columns"] * i["array"]["rows"] if "array" in i else 1
                          for i in top["instances"].values()),
            "nets": len(top["nets"]),
            "ports": len(top["ports"]),
            "gds_bytes": gds.stat().st_size,
            "schematic_bytes": schem.stat().st_size,
            "build_s": round(t1 - t0, 3),
            "write_gds_s": round(t2 - t1, 3),
            "get_netlist_s": round(t3 - t2, 3),
            "write_json_s": round(t4 - t3, 3),
        }
        if args.time_gdsfactory:
            entry["gdsfactory_from_gds"] = time_gdsfactory(gds)
        manifest["layouts"][name] = entry
        print(json.dumps({name: entry}), flush=True)
    manifest_name = "manifest_arr.json" if args.arrays else "manifest_clad.json" if args.cladding else "manifest.json"
    (args.outdir / manifest_name).write_text(json.dumps(manifest, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
