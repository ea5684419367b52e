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

With --chips, LAYOUT_DIR holds the real chips of bench/gen_gf_short_chips.py
(heater MZIs, a spiral, meanders) and each is measured against a peer in the
same process: klayout.db (pip klayout) reads the file, builds one region per
layer whose polygons carry their owner as a property (the owners zarvo takes:
the instances of the top cell, or the leaves of the cells the schematic
names), and intersects with the different-properties constraint, keeping
pieces of at least 0.001 um2: the same layers, the same threshold.

  lvs       _zarvo.lvs without short detection
  shorts    _zarvo.lvs with the chip's short layers; "detect" is shorts - lvs
  klayout   the peer's build + boolean
  ratio     detect / klayout

Peak resident memory of lvs and shorts is taken in a fresh process each,
beside the points on the short layers that the owners' shapes come to
(16 bytes each). --costly DIR times the files of bench/gen_costly_files.py,
each in a fresh process under --memory-cap.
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


WG, M3, HEATER = (1, 0), (49, 0), (47, 0)
# chip -> (short layers, connected pairs)
CHIP_LAYERS = {
    "heater_mzi": ([WG, M3, HEATER], [(HEATER, M3)]),
    "spiral": ([WG], []),
    "meander": ([WG], []),
}

CHIP_CHILD = r"""
import json, resource, sys, time
import _zarvo
modes, gds, netlist, repeat, layers = sys.argv[1].split(","), sys.argv[2], sys.argv[3], int(sys.argv[4]), json.loads(sys.argv[5])
text = open(netlist).read()
opts = dict(short_layers=[tuple(l) for l in layers["short"]], connected_layers=[(tuple(a), tuple(b)) for a, b in layers["pairs"]])
best = {m: float("inf") for m in modes}
out = {}
peer = None
if "klayout" in modes:
    sys.path.insert(0, layers["bench_dir"])
    import bench_lvs_shorts as peer
for _ in range(repeat):
    for mode in modes:
        if mode == "klayout":
            layout = peer.read_layout(gds)  # reading the file is not the peer's geometry
        t0 = time.perf_counter()
        if mode == "klayout":
            found, points = peer.klayout_shorts(layout, json.loads(text), layers["short"], layers["pairs"])
            out["klayout_shorts"], out["points"] = found, points
        else:
            r = json.loads(_zarvo.lvs(gds, text, format="json", **(opts if mode == "shorts" else {})))
            if mode == "shorts":
                out["zarvo_shorts"] = len(r.get("short_errors", []))
        best[mode] = min(best[mode], time.perf_counter() - t0)
out["seconds"] = best
out["peak_mib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps(out))
"""


def base_cell_name(name: str) -> str:
    """As zarvo names a cell's component: cut at "_gdsfactory", then before the first "_X"."""
    cut = name.find("_gdsfactory")
    if cut >= 0:
        name = name[:cut]
    for k in range(len(name) - 1):
        if name[k] == "_" and "A" <= name[k + 1] <= "Z":
            return name[:k]
    return name


def read_layout(gds: str):
    import klayout.db as db

    ly = db.Layout()
    ly.read(gds)
    return ly


def klayout_shorts(ly, schematic: dict, short_layers: list, pairs: list) -> tuple[int, int]:
    """Overlaps of at least 0.001 um2 between shapes of different owners: klayout.db regions whose
    polygons carry their owner, intersected with the different-properties constraint. Returns the
    number of overlap polygons and of points the owners' shapes come to."""
    import klayout.db as db

    top = ly.top_cell()
    hierarchy = set(schematic) if len(schematic) > 1 else set()
    wanted = {tuple(l) for l in short_layers} | {tuple(l) for p in pairs for l in p}
    index = {l: ly.find_layer(*l) for l in wanted}
    regions = {l: db.Region() for l in wanted}
    flat: dict[tuple[int, tuple], list] = {}  # (cell, layer) -> the cell's polygons, flattened
    points = 0

    def polygons(cell_index: int, layer: tuple) -> list:
        key = (cell_index, layer)
        if key not in flat:
            li = index[layer]
            flat[key] = [] if li is None else list(db.Region(ly.cell(cell_index).begin_shapes_rec(li)).each())
        return flat[key]

    def add(cell_index: int, trans, owner: int) -> None:
        nonlocal points
        for layer in wanted:
            for poly in polygons(cell_index, layer):
                placed = poly.transformed(trans)
                points += placed.num_points()
                regions[layer].insert(db.PolygonWithProperties(placed, {0: owner}))

    owner = 0
    stack = [(inst.cell_index, t) for inst in top.each_inst() for t in inst.cell_inst.each_cplx_trans()]
    while stack:
        cell_index, trans = stack.pop()
        cell = ly.cell(cell_index)
        if hierarchy and base_cell_name(cell.name) in hierarchy:
            stack += [(inst.cell_index, trans * t) for inst in cell.each_inst() for t in inst.cell_inst.each_cplx_trans()]
            continue
        owner += 1
        add(cell_index, trans, owner)
    owner += 1  # the top cell's own shapes
    for layer in wanted:
        if index[layer] is not None:
            for shape in top.shapes(index[layer]).each():
                if shape.is_polygon() or shape.is_box() or shape.is_path():
                    regions[layer].insert(db.PolygonWithProperties(shape.polygon, {0: owner}))
    min_area = 0.001 / (ly.dbu * ly.dbu)
    found = 0
    constraint = db.Region.DifferentPropertiesConstraint
    for layer in short_layers:
        r = regions[tuple(layer)]
        found += r.and_(r, constraint).with_area(min_area, None, False).count()
    for a, b in pairs:
        found += regions[tuple(a)].and_(regions[tuple(b)], constraint).with_area(min_area, None, False).count()
    return found, points


def chip_child(modes: tuple[str, ...], gds: pathlib.Path, netlist: pathlib.Path, repeat: int, layers: dict,
               cap: int | None = None) -> dict:
    command = [sys.executable, "-c", CHIP_CHILD, ",".join(modes), str(gds), str(netlist), str(repeat), json.dumps(layers)]
    if cap:
        command = ["prlimit", f"--as={cap}", "--"] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def chips(directory: pathlib.Path, repeat: int, cap: int | None) -> None:
    print(f"{'chip':>26} {'lvs s':>7} {'shorts s':>9} {'detect s':>9} {'klayout s':>10} {'ratio':>6} "
          f"{'lvs MiB':>8} {'shorts MiB':>11} {'shapes MiB':>11} {'found z/k':>10}")
    for gds in sorted(directory.glob("*.gds"), key=lambda p: (p.stem.rstrip("0123456789"), len(p.stem), p.stem)):
        kind = next((k for k in CHIP_LAYERS if gds.stem.startswith(k)), None)
        if kind is None:
            continue
        short, pairs = CHIP_LAYERS[kind]
        layers = {"short": short, "pairs": pairs, "bench_dir": str(pathlib.Path(__file__).parent)}
        for schematic in sorted(directory.glob(f"{gds.stem}.*netlist.json")):
            label = gds.stem + (" flat" if ".flat." in schematic.name else "")
            timed = chip_child(("lvs", "shorts", "klayout"), gds, schematic, repeat, layers, cap)
            t = timed["seconds"]
            peak = {m: chip_child((m,), gds, schematic, 1, layers, cap)["peak_mib"] for m in ("lvs", "shorts")}
            detect = t["shorts"] - t["lvs"]
            print(f"{label:>26} {t['lvs']:>7.3f} {t['shorts']:>9.3f} {detect:>9.3f} {t['klayout']:>10.3f} "
                  f"{detect / t['klayout']:>6.2f} {peak['lvs']:>8.0f} {peak['shorts']:>11.0f} "
                  f"{timed['points'] * 16 / 2**20:>11.1f} {timed['zarvo_shorts']:>4}/{timed['klayout_shorts']:<5}",
                  flush=True)


COSTLY_CHILD = r"""
import json, resource, sys, time
import _zarvo
t0 = time.perf_counter()
try:
    r = json.loads(_zarvo.lvs(sys.argv[1], "{}", format="json", short_layers=[(1, 0)]))
    result = f"{len(r.get('short_errors', []))} shorts"
except ValueError as e:
    result = str(e)
print(json.dumps({"seconds": time.perf_counter() - t0, "result": result,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


def costly(directory: pathlib.Path, cap: int, timeout: float) -> None:
    print(f"{'file':>16} {'bytes':>8} {'seconds':>8} {'MiB':>6}  result")
    for gds in sorted(directory.glob("*.gds")):
        try:
            out = subprocess.run(["prlimit", f"--as={cap}", "--", sys.executable, "-c", COSTLY_CHILD, str(gds)],
                                 capture_output=True, text=True, timeout=timeout)
            row = json.loads(out.stdout) if out.returncode == 0 else {"seconds": float("nan"), "peak_mib": float("nan"),
                                                                       "result": out.stderr.strip().splitlines()[-1:]}
        except subprocess.TimeoutExpired:
            row = {"seconds": timeout, "peak_mib": float("nan"), "result": "timed out"}
        print(f"{gds.stem:>16} {gds.stat().st_size:>8} {row['seconds']:>8.3f} {row['peak_mib']:>6.0f}  {row['result']}",
              flush=True)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("layouts", type=pathlib.Path)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--chips", action="store_true", help="LAYOUTS holds bench/gen_gf_short_chips.py's chips")
    parser.add_argument("--costly", action="store_true", help="LAYOUTS holds bench/gen_costly_files.py's files")
    parser.add_argument("--memory-cap", type=int, default=8 << 30, help="bytes of address space per run")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds per costly file")
    args = parser.parse_args()
    if args.chips:
        chips(args.layouts, args.repeat, args.memory_cap)
        return
    if args.costly:
        costly(args.layouts, args.memory_cap, args.timeout)
        return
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
