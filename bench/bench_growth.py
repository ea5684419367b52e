"""How the cost per leaf instance grows with the chip: lvs and short detection.

Runs the heater-MZI chips of bench/gen_gf_short_chips.py (two or more sizes)
with the layers bench_lvs_shorts.py --chips uses, and for each size prints

  wall      best of --repeat runs in one process, taken in turns
  Ir        instructions executed, counted by valgrind's callgrind
  LL miss   last-level cache misses of a simulated cache of --ll-bytes

for lvs without short detection and for detection (lvs with the short layers,
less lvs without), per leaf instance, and each size's growth over the first.
Instruction counts do not depend on the machine or its load: they show
whether the work per instance stays the same. The cache misses show what
the wall time adds on top when the chip no longer fits in the cache; the
bench_hash_growth program (built with -DZARVO_BUILD_BENCH=ON) measures the
same effect on a plain table of names, for comparison.

    python bench/bench_growth.py CHIP_DIR [--sizes 10000,100000] [--repeat 7]

Needs valgrind for the Ir and LL columns (--no-valgrind skips them; a run
under valgrind takes about a hundred times as long).
"""

from __future__ import annotations

import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# mode "none" reads the schematic and calls nothing: the interpreter's share
# of a counted run, taken off the others.
CHILD = r"""
import json, sys, time
import _zarvo
modes, gds, netlist, repeat = sys.argv[1].split(","), sys.argv[2], sys.argv[3], int(sys.argv[4])
text = open(netlist).read()
WG, M3, HEATER = (1, 0), (49, 0), (47, 0)
layers = dict(short_layers=[WG, M3, HEATER], connected_layers=[(HEATER, M3)])
best = {m: float("inf") for m in modes}
for _ in range(repeat):
    for mode in modes:
        t0 = time.perf_counter()
        if mode != "none":
            _zarvo.lvs(gds, text, format="json", **(layers if mode == "shorts" else {}))
        best[mode] = min(best[mode], time.perf_counter() - t0)
print(json.dumps(best))
"""


def leaves(netlist: pathlib.Path) -> int:
    """Leaf instances of the recursive netlist's top cell, through its sub-circuits and arrays."""
    cells = json.loads(netlist.read_text())
    memo: dict[str, int] = {}

    def count(name: str) -> int:
        if name not in memo:
            total = 0
            for inst in cells[name].get("instances", {}).values():
                component = inst["component"] if isinstance(inst, dict) else inst
                array = inst.get("array") or {} if isinstance(inst, dict) else {}
                copies = array.get("columns", 1) * array.get("rows", 1)
                total += copies * (count(component) if component in cells else 1)
            memo[name] = total
        return memo[name]

    return count(next(iter(cells)))


def counted(mode: str, gds: pathlib.Path, netlist: pathlib.Path, ll_bytes: int) -> tuple[int, int]:
    """Instructions and last-level misses of one run of `mode` in a fresh process."""
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "callgrind.out"
        log = subprocess.run(
            ["valgrind", "--tool=callgrind", "--cache-sim=yes", f"--LL={ll_bytes},16,64",
             f"--callgrind-out-file={out}", sys.executable, "-c", CHILD, mode, str(gds), str(netlist), "1"],
            check=True, capture_output=True, text=True).stderr
    def total(label: str) -> int:
        match = re.search(label + r":\s+([\d,]+)", log)
        if not match:
            raise SystemExit(f"valgrind printed no '{label}' count:\n{log[-2000:]}")
        return int(match.group(1).replace(",", ""))
    return total("I   refs"), total("LL misses")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("chips", type=pathlib.Path)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--ll-bytes", type=int, default=32 << 20, help="simulated last-level cache")
    parser.add_argument("--no-valgrind", action="store_true")
    args = parser.parse_args()
    use_valgrind = not args.no_valgrind
    if use_valgrind and not shutil.which("valgrind"):
        raise SystemExit("valgrind is not on PATH (or pass --no-valgrind)")

    rows = []
    for size in args.sizes.split(","):
        gds = args.chips / f"heater_mzi_{size}.gds"
        netlist = args.chips / f"heater_mzi_{size}.netlist.json"
        if not gds.exists() or not netlist.exists():
            raise SystemExit(f"{gds} or {netlist} is missing: run bench/gen_gf_short_chips.py {args.chips}")
        n = leaves(netlist)
        wall = json.loads(subprocess.run([sys.executable, "-c", CHILD, "lvs,shorts", str(gds), str(netlist),
                                          str(args.repeat)], check=True, capture_output=True, text=True).stdout)
        row = {"size": size, "leaves": n, "wall_lvs": wall["lvs"], "wall_detect": wall["shorts"] - wall["lvs"]}
        if use_valgrind:
            none, lvs, shorts = (counted(m, gds, netlist, args.ll_bytes) for m in ("none", "lvs", "shorts"))
            row.update(ir_lvs=lvs[0] - none[0], ir_detect=shorts[0] - lvs[0],
                       ll_lvs=lvs[1] - none[1], ll_detect=shorts[1] - lvs[1])
        rows.append(row)

    keys = ["wall_lvs", "wall_detect"] + (["ir_lvs", "ir_detect", "ll_lvs", "ll_detect"] if use_valgrind else [])
    units = {"wall_lvs": ("wall lvs", 1e9, "ns"), "wall_detect": ("wall detect", 1e9, "ns"),
             "ir_lvs": ("Ir lvs", 1, ""), "ir_detect": ("Ir detect", 1, ""),
             "ll_lvs": ("LL miss lvs", 1, ""), "ll_detect": ("LL miss detect", 1, "")}
    print(f"{'per leaf instance':>26}" + "".join(f"{r['size'] + ' (' + str(r['leaves']) + ')':>22}" for r in rows[:1])
          + "".join(f"{r['size'] + ' (' + str(r['leaves']) + ')':>22}{'growth':>8}" for r in rows[1:]))
    for key in keys:
        name, scale, unit = units[key]
        first = rows[0][key] / rows[0]["leaves"]
        line = f"{name + (' ' + unit if unit else ''):>26}{first * scale:>22.1f}"
        for r in rows[1:]:
            per = r[key] / r["leaves"]
            line += f"{per * scale:>22.1f}{per / first if first else float('nan'):>8.2f}"
        print(line)


if __name__ == "__main__":
    main()
