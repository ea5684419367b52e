#!/usr/bin/env python3
"""Generate real gdsfactory chips for the short-detection benchmark (bench/bench_lvs_shorts.py --chips).

Three kinds, each written as OUTDIR/NAME.gds with its schematic OUTDIR/NAME.netlist.json:

  heater_mzi_N   gdsfactory's mzi_pads_center (an MZI with a metal heater, via stacks,
                 pad arrays and routed M3 wires) tiled in a grid until the flattened
                 hierarchy holds about N leaf instances; the schematic is
                 get_netlist(recursive=True), so every leaf is compared and owns shapes
  spiral_4mm     gdsfactory's spiral of 4 mm
  meander_N      N instances of straights and euler bends (242-point rings) drawn as
                 serpentines of 999 instances side by side in one flat cell, each
                 serpentine's ends exported; the schematic is written here (get_netlist
                 takes minutes at a million instances), in the form get_netlist gives
                 (checked with --check)

A chip with a hierarchy also gets NAME.flat.netlist.json, its top cell's netlist alone,
under which each top-level instance owns all the shapes below it.

Run with the interpreter of the fixture virtualenv (tests/fixtures/requirements.txt), VENV being
that virtualenv outside the repository:

    "$VENV"/bin/python bench/gen_gf_short_chips.py OUTDIR [--heater 10000,100000]
        [--meander 100000,1000000] [--no-spiral] [--check]

The files are large; do not commit them.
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

TILE_PITCH = (700.0, 250.0)  # mzi_pads_center spans 591 x 165.25 um
MEANDER_ROWS = 333  # rows per serpentine: 3 instances each
STRAIGHT = 50.0
RADIUS = 10.0


def leaf_count(netlists: dict, name: str) -> int:
    total = 0
    for inst in netlists[name]["instances"].values():
        array = inst.get("array") or {}
        copies = array.get("columns", 1) * array.get("rows", 1)
        comp = inst["component"]
        total += copies * (leaf_count(netlists, comp) if comp in netlists else 1)
    return total


def flat(netlist: dict) -> dict:
    """The schematic of the top cell alone: its instances are compared (and own shapes) whole."""
    top = next(iter(netlist))
    return {top: netlist[top]}


def heater_mzi(n: int) -> tuple[gf.Component, dict]:
    unit = gf.components.mzi_pads_center()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        per_unit = leaf_count(unit.get_netlist(recursive=True), "mzi_pads_center")
    tiles = max(1, round(n / per_unit))
    cols = math.ceil(math.sqrt(tiles))
    c = gf.Component(f"heater_mzi_{n}")
    for k in range(tiles):
        r, col = divmod(k, cols)
        ref = c.add_ref(unit, name=f"t{r}_{col}")
        ref.dmove((col * TILE_PITCH[0], r * TILE_PITCH[1]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        netlist = c.get_netlist(recursive=True)
    return c, netlist


def spiral() -> tuple[gf.Component, dict]:
    c = gf.Component("spiral_4mm")
    ref = c.add_ref(gf.components.spiral(length=4000), name="spiral")
    c.add_ports(ref.ports)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        netlist = c.get_netlist(recursive=True)
    return c, netlist


def meander_placements(n: int):
    """(name, kind, x, y, rotation, mirror) of n instances: serpentines of
    rows of a straight going east or west, each row ending in a U-turn of two
    90-degree bends."""
    per = 3 * MEANDER_ROWS
    pitch_x = STRAIGHT + 2 * RADIUS + 10.0
    for k in range(n):
        chain, i = divmod(k, per)
        row, j = divmod(i, 3)
        x0 = chain * pitch_x + RADIUS
        y = row * 2 * RADIUS
        east = row % 2 == 0
        if j == 0:  # the straight, o1 at the row's start
            yield f"s{k}", "straight", (x0 if east else x0 + STRAIGHT), y, (0 if east else 180), False
        elif j == 1:  # turning from the row's end towards +y
            yield f"b{k}", "bend_euler", (x0 + STRAIGHT if east else x0), y, (0 if east else 180), not east
        else:  # turning back, into the next row
            if east:
                yield f"b{k}", "bend_euler", x0 + STRAIGHT + RADIUS, y + RADIUS, 90, False
            else:
                yield f"b{k}", "bend_euler", x0 - RADIUS, y + RADIUS, 90, True


def meander(n: int, netlist_from_gdsfactory: bool = False, name: str | None = None) -> tuple[gf.Component, dict]:
    parts = {"straight": gf.components.straight(length=STRAIGHT), "bend_euler": gf.components.bend_euler()}
    c = gf.Component(name or f"meander_{n}")
    refs = []
    for inst, kind, x, y, rot, mirror in meander_placements(n):
        ref = c.add_ref(parts[kind], name=inst)
        ref.dcplx_trans = gf.kdb.DCplxTrans(1, rot, mirror, x, y)
        refs.append(ref)
    per = 3 * MEANDER_ROWS
    ports = {}
    for chain, first in enumerate(range(0, n, per)):
        last = min(first + per, n) - 1
        c.add_port(f"in{chain}", port=refs[first].ports["o1"])
        c.add_port(f"out{chain}", port=refs[last].ports["o2"])
        ports[f"in{chain}"] = f"{refs[first].name},o1"
        ports[f"out{chain}"] = f"{refs[last].name},o2"
    if netlist_from_gdsfactory:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return c, c.get_netlist(recursive=True)
    # What get_netlist gives: the instances with the settings and info of their
    # component, placements, a net per joint, no ports.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        probe = gf.Component(f"probe_{c.name}")
        for kind, part in parts.items():
            probe.add_ref(part, name=kind)
        records = probe.get_netlist()["instances"]
    instances, placements, nets = {}, {}, []
    for k, (name, kind, x, y, rot, mirror) in enumerate(meander_placements(n)):
        instances[name] = records[kind]
        placements[name] = {"x": x, "y": y, "rotation": rot, "mirror": mirror}
        if k % per:
            prev = refs[k - 1].name
            nets.append({"p1": f"{prev},o2", "p2": f"{name},o1"})
    return c, {c.name: {"instances": instances, "placements": placements, "ports": ports, "nets": nets}}


def canonical(netlist: dict) -> dict:
    """A netlist with its nets as an unordered set of unordered pairs, numbers as floats."""
    (top,) = netlist.values()
    nets = sorted(tuple(sorted((n["p1"], n["p2"]))) for n in top["nets"])
    placements = {k: {f: (float(v) if f in ("x", "y", "rotation") else v) for f, v in p.items()}
                  for k, p in top["placements"].items()}
    return {"instances": json.loads(json.dumps(top["instances"])), "placements": placements, "nets": nets,
            "ports": top["ports"]}


def write(outdir: pathlib.Path, c: gf.Component, netlist: dict, built: float) -> None:
    t0 = time.perf_counter()
    gds = outdir / f"{c.name}.gds"
    c.write_gds(gds)
    (outdir / f"{c.name}.netlist.json").write_text(json.dumps(netlist) + "\n")
    if len(netlist) > 1:
        (outdir / f"{c.name}.flat.netlist.json").write_text(json.dumps(flat(netlist)) + "\n")
    top = netlist[next(iter(netlist))]
    print(json.dumps({c.name: {"instances": len(top["instances"]), "gds_bytes": gds.stat().st_size,
                               "build_s": round(built, 2), "write_s": round(time.perf_counter() - t0, 2)}}),
          flush=True)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", type=pathlib.Path)
    ap.add_argument("--heater", default="10000,100000", help="leaf instance counts (empty: none)")
    ap.add_argument("--meander", default="100000,1000000", help="instance counts (empty: none)")
    ap.add_argument("--no-spiral", action="store_true")
    ap.add_argument("--check", action="store_true",
                    help="only check the written meander schematic against get_netlist on a small meander")
    args = ap.parse_args(argv)
    gf.gpdk.PDK.activate()
    if args.check:
        ours = canonical(meander(2000)[1])
        theirs = canonical(meander(2000, netlist_from_gdsfactory=True, name="meander_check")[1])
        same = ours == theirs
        print("meander schematic matches get_netlist" if same else "meander schematic differs from get_netlist")
        return 0 if same else 1
    args.outdir.mkdir(parents=True, exist_ok=True)
    jobs = [(heater_mzi, int(s)) for s in args.heater.split(",") if s.strip()]
    if not args.no_spiral:
        jobs.append((spiral, None))
    jobs += [(meander, int(s)) for s in args.meander.split(",") if s.strip()]
    for make, size in jobs:
        t0 = time.perf_counter()
        c, netlist = make() if size is None else make(size)
        write(args.outdir, c, netlist, time.perf_counter() - t0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
