"""LVS sweep over every cell of gdsfactory's generic PDK, or of a foundry PDK, as a designer would run it.

Each cell is built with its default arguments, written with `write_gds`, and checked
with `_zarvo.lvs(gds, json.dumps(c.get_netlist(recursive=True)), format="json")`.
Every reported error is sorted into a class:

  open_gf_warns     an open port that gdsfactory's own netlister also warns about
  gf_leaves_out     an error on ports that gdsfactory's netlister does not join:
                    port types it excludes (gdsfactory 8: pad, vertical_te, ...) or a
                    layout join absent from its netlist (widths differing, 9.x); or
                    an element of an array of a sub-circuit, which gdsfactory 8's
                    netlist keeps as one instance without its array; or a second
                    instance of one name in a cell (zarvo names it after the first,
                    "compass4#2"), which a netlist keyed by name keeps once
  false             anything else: an error that follows from zarvo's rules only

With --faults, every cell that passes gets three faults injected into a copy of its
layout (a top-level instance moved 1 um, one deleted, two of different cells
swapped); each must fail LVS and the report must name the faulty instance.

With --pdk MODULE the cells are those of a foundry PDK (the module's `PDK`, activated):
cspdk.si220, lnoi400, ltoi300, ihp, ubcpdk. Its faults add a fourth, an instance turned
180 degrees about its centre; where the instance's ports lie as before, names and all, the
turn draws what was drawn, and the cell must pass as it did ("same"); where they lie as before
under other names (a straight's o1 and o2, a centred pad's e1 and e3) the outcome is noted,
"renamed in place", and judged by no rule here (a pad's pin makes its ports one).

Run it with the virtualenv of the gdsfactory version to sweep (zarvo installed in it):

    $VENV/bin/python bench/sweep_gpdk.py -j 8 -o /tmp/sweep9.jsonl
    $VENV/bin/python bench/sweep_gpdk.py --faults -j 8 -o /tmp/faults9.jsonl
    $VENV/bin/python bench/sweep_gpdk.py --pdk ihp --faults -j 4 -o /tmp/ihp.faults.jsonl
    python3 bench/sweep_gpdk.py --compare /tmp/before.jsonl /tmp/after.jsonl

Each cell runs in a process of its own (cells hold library-wide state), with a timeout.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

CLASSES = ("open_gf_warns", "gf_leaves_out", "false")
# Port types gdsfactory 8's netlister leaves out of its nets.
GF8_EXCLUDED_TYPES = {"placement", "pad", "bump", "vertical_te", "vertical_tm", "edge_coupler"}


# The PDK module to sweep (--pdk); children learn it through the environment.
PDK_ENV = "ZARVO_SWEEP_PDK"


def _pdk():
    import gdsfactory as gf

    module = os.environ.get(PDK_ENV)
    if module:
        import importlib
        import warnings

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            importlib.import_module(module).PDK.activate()
    elif hasattr(gf, "gpdk"):
        gf.gpdk.PDK.activate()
    else:  # gdsfactory 8
        from gdsfactory.generic_tech import get_generic_pdk

        get_generic_pdk().activate()
    return gf


def _netlists(c) -> tuple[dict, bool]:
    """`get_netlist(recursive=True)`; where gdsfactory 9 refuses three ports at one point,
    the netlist it gives when told to let them be (flagged, so the row says so)."""
    try:
        return c.get_netlist(recursive=True), False
    except ValueError as exc:
        if "More than two ports overlapping" not in str(exc):
            raise
        return c.get_netlist(recursive=True, on_multi_connect="ignore"), True


def list_cells() -> list[str]:
    gf = _pdk()
    return sorted(gf.get_active_pdk().cells)


def _leaf(name: str) -> str:
    """The instance a flattened name ends in: `a~b~c` gives `c`."""
    return name.rsplit("~", 1)[-1]


def _gf_warned_opens(netlists: dict, caught: list) -> set[str]:
    """`inst,port` texts (leaf instance names) gdsfactory reports as unconnected."""
    warned: set[str] = set()
    for w in caught:
        text = str(w.message)
        if text.startswith("Unconnected ports: "):
            try:
                import ast

                for p in ast.literal_eval(text[len("Unconnected ports: "):]):
                    warned.add(p)
            except (ValueError, SyntaxError):
                pass
    for netlist in netlists.values():  # gdsfactory 8 keeps them in the netlist
        for by_type in (netlist.get("warnings") or {}).values():
            for entry in by_type.get("unconnected_ports", []) if isinstance(by_type, dict) else []:
                warned.update(entry.get("ports", []))
    return warned


def _port_types(c) -> dict[str, dict[str, str]]:
    """Component name (as netlists name it) -> port name -> port type, over the hierarchy."""
    types: dict[str, dict[str, str]] = collections.defaultdict(dict)
    seen = set()
    stack = [c]
    while stack:
        cell = stack.pop()
        if cell.name in seen:
            continue
        seen.add(cell.name)
        names = {cell.name}
        fn = getattr(cell, "function_name", None)
        if fn:
            names.add(fn)
        for p in cell.ports:
            for n in names:
                types[n][p.name] = p.port_type
        for inst in cell.insts:
            stack.append(inst.cell)
    return types


def _instance_components(netlists: dict) -> dict[str, str]:
    """Leaf instance name -> component, over every netlist (names may repeat: last wins)."""
    comp: dict[str, str] = {}
    for netlist in netlists.values():
        for name, inst in (netlist.get("instances") or {}).items():
            if isinstance(inst, dict):
                comp[name] = inst.get("component", "")
            else:
                comp[name] = str(inst)
    return comp


def _split_port(text: str) -> tuple[str, str]:
    inst, _, port = text.partition(",")
    return inst, port


def _array_base(inst: str) -> str:
    return inst.split("<", 1)[0]


def _exported_as(inst_port: str, netlists: dict) -> list[str]:
    """The names a flattened port goes by up the hierarchy: `a~b,p` is also `a,Q`
    when the netlist of a's component exports `b,p` as Q; gdsfactory warns about
    an open port of a sub-cell under the name of the sub-cell's port."""
    inst, port = _split_port(inst_port)
    path = inst.split("~")
    levels = []  # the netlist of each path instance but the last
    netlist = netlists[next(iter(netlists))] if netlists else {}
    for part in path[:-1]:
        entry = (netlist.get("instances") or {}).get(_array_base(part))
        component = entry.get("component") if isinstance(entry, dict) else entry
        netlist = netlists.get(component)
        if netlist is None:
            break
        levels.append(netlist)
    if len(levels) != len(path) - 1:
        return []
    names = []
    here = f"{path[-1]},{port}"
    for depth in range(len(levels) - 1, -1, -1):
        exported = [q for q, target in (levels[depth].get("ports") or {}).items() if target == here]
        if not exported:
            break
        here = f"{path[depth]},{exported[0]}"
        names.append(here)
    return names


def classify(report: dict, netlists: dict, warned: set[str], types, gf_major: int) -> list[dict]:
    """One entry per reported error: its kind, its text and its class."""
    comp = _instance_components(netlists)

    def port_type(inst_port: str) -> str | None:
        inst, port = _split_port(inst_port)
        leaf = _leaf(inst)
        c = comp.get(leaf) or comp.get(_array_base(leaf))
        if c is None:
            return None
        return types.get(c, {}).get(port)

    def excluded(inst_port: str) -> bool:
        return gf_major < 9 and port_type(inst_port) in GF8_EXCLUDED_TYPES

    def endpoint_ports(ep) -> list[str]:
        if isinstance(ep, str):
            if ",{" in ep:
                inst, _, rest = ep.partition(",{")
                return [f"{inst},{p}" for p in rest.rstrip("}").split(",")]
            return [ep]
        return [str(ep)]

    out = []
    for e in report.get("open_errors", []):
        for p in e.get("instance_ports", []):
            leaf = ",".join([_leaf(_split_port(p)[0]), _split_port(p)[1]])
            names = {p, leaf, *_exported_as(p, netlists)}
            cls = "open_gf_warns" if names & warned else (
                "gf_leaves_out" if excluded(p) else "false")
            out.append({"kind": "open", "text": p, "class": cls})
    for e in report.get("net_errors", []):
        ends = [q for ep in e.get("ports", []) for q in endpoint_ports(ep)]
        kind = e.get("error_type", "")
        cls = "false"
        if any(excluded(q) for q in ends):
            cls = "gf_leaves_out"
        elif "missing_in_schematic" in kind and gf_major >= 9:
            cls = "gf_leaves_out"  # a join in the layout that gdsfactory's netlist lacks
        out.append({"kind": f"net {kind}", "text": json.dumps(ends), "class": cls})
    for e in report.get("port_errors", []):
        texts = [str(v) for k, v in e.items() if k not in ("name", "error_type")]
        cls = "gf_leaves_out" if any(excluded(t) for t in texts) else "false"
        out.append({"kind": "port " + e.get("error_type", ""),
                    "text": json.dumps(e, sort_keys=True), "class": cls})
    # gdsfactory 8 drops the array of an instance of a sub-circuit: the
    # layout's further elements are in no netlist.
    unarrayed = {name for netlist in netlists.values()
                 for name, inst in (netlist.get("instances") or {}).items()
                 if isinstance(inst, dict) and inst.get("component") in netlists and not inst.get("array")}

    def dropped_element(name: str) -> bool:
        return gf_major < 9 and any(
            seg.endswith(">") and "<" in seg and _array_base(seg) in unarrayed and not seg.endswith("<0.0>")
            for seg in name.split("~"))

    components = set(comp.values())

    def kept_once(e) -> bool:
        # A copy named after an instance of the netlist, of the same component;
        # or, below a flattened instance, after the name the layout gave it.
        base, mark, n = e.get("name", "").rpartition("#")
        if not (mark and n.isdigit()):
            return False
        leaf = _leaf(base)
        return comp.get(leaf) == e.get("component") or (leaf not in comp and e.get("component") in components)

    for e in report.get("instance_errors", []):
        cls = "gf_leaves_out" if (e.get("error_type") == "missing_in_schematic"
                                  and (dropped_element(e.get("name", "")) or kept_once(e))) else "false"
        out.append({"kind": "instance " + e.get("error_type", ""),
                    "text": json.dumps(e, sort_keys=True), "class": cls})
    for e in report.get("short_errors", []):
        out.append({"kind": "short", "text": json.dumps(e)[:200], "class": "false"})
    return out


def _lvs(gds: str, netlists: dict) -> dict:
    import _zarvo

    return json.loads(_zarvo.lvs(gds, json.dumps(netlists), format="json"))


def check_cell(name: str, workdir: str) -> dict:
    import warnings

    gf = _pdk()
    major = int(gf.__version__.split(".")[0])
    try:
        c = gf.get_active_pdk().cells[name]()
    except Exception as exc:  # a cell that needs arguments
        return {"cell": name, "status": "build_error", "detail": f"{type(exc).__name__}: {exc}"[:300]}
    gds = os.path.join(workdir, f"{name}.gds")
    c.write_gds(gds)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            netlists, multi = _netlists(c)
        except Exception as exc:
            return {"cell": name, "status": "netlist_error", "detail": f"{type(exc).__name__}: {exc}"[:300]}
    if not netlists:
        return {"cell": name, "status": "no_netlist"}
    try:
        report = _lvs(gds, netlists)
    except Exception as exc:
        return {"cell": name, "status": "raised", "detail": f"{type(exc).__name__}: {exc}"[:300]}
    errors = classify(report, netlists, _gf_warned_opens(netlists, caught), _port_types(c), major)
    counts = collections.Counter(e["class"] for e in errors)
    status = "pass" if report.get("ok") else ("false" if counts["false"] else "explained")
    return {"cell": name, "status": status, "counts": dict(counts), "multi_connect": multi,
            "errors": errors[:40], "error_count": report.get("error_count", 0)}


def _placement_names(netlist: dict, inst) -> list[str]:
    """The netlist names a top-level instance may have, found by its placement and turn
    (instances stacked at one point and turned alike, such as a via stack's plates, all)."""
    t = inst.dcplx_trans
    names = []
    for name, p in (netlist.get("placements") or {}).items():
        d = abs(p.get("x", 0) - t.disp.x) + abs(p.get("y", 0) - t.disp.y)
        turn = abs((p.get("rotation", 0) - t.angle + 180) % 360 - 180) < 1e-6
        if d < 1e-3 and bool(p.get("mirror", False)) == t.is_mirror() and turn:
            names.append(name)
    return names


def _port_places(inst, names: bool) -> list[tuple]:
    """Where an instance's ports lie (with their names, or without): a turn that keeps them
    is drawn as the layout was, as far as connections go."""
    return sorted(((p.name,) if names else ()) + (round(p.center[0], 3), round(p.center[1], 3),
                  round(p.orientation or 0) % 360, round(p.width, 3), str(p.layer)) for p in inst.ports)


def _turn_in_place(inst) -> None:
    """Turn an instance 180 degrees about the centre of its bounding box."""
    import klayout.db as kdb

    box = inst.dbbox()
    cx, cy = (box.left + box.right) / 2, (box.bottom + box.top) / 2
    inst.dcplx_trans = kdb.DCplxTrans(1, 180, False, 2 * cx, 2 * cy) * inst.dcplx_trans


def check_faults(name: str, workdir: str, turn: bool = False) -> dict:
    """Inject each fault into a copy of a passing cell; each must fail and be named (a turn
    that leaves the ports where they were must pass instead)."""
    import warnings

    gf = _pdk()
    try:
        c = gf.get_active_pdk().cells[name]()
    except Exception:
        return {"cell": name, "status": "build_error"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            netlists, _ = _netlists(c)
        except Exception:
            return {"cell": name, "status": "netlist_error"}
    if not netlists:
        return {"cell": name, "status": "no_netlist"}
    gds = os.path.join(workdir, f"{name}.gds")
    c.write_gds(gds)
    try:
        passing = _lvs(gds, netlists).get("ok")
    except Exception as exc:
        return {"cell": name, "status": "raised", "detail": f"{type(exc).__name__}: {exc}"[:300]}
    if not passing:
        return {"cell": name, "status": "not_passing"}
    top = netlists[next(iter(netlists))]
    insts = list(c.insts)
    # A port-less instance (a marker, a label) can move without any connection changing.
    ported = [k for k, inst in enumerate(insts) if len(inst.ports)]
    results = {}
    for fault in ("moved", "deleted", "swapped") + (("turned",) if turn else ()):
        f = c.dup()
        # A copy need not list its instances in the same order: find each by cell and place.
        def twin(inst):
            return next(x for x in f.insts
                        if x.cell.name == inst.cell.name and x.dcplx_trans == inst.dcplx_trans)

        if fault == "swapped":
            pair = next(((i, j) for i in ported for j in ported if j > i
                         and insts[i].cell.name != insts[j].cell.name
                         and insts[i].dcplx_trans != insts[j].dcplx_trans), None)
            if pair is None:
                results[fault] = "n/a"
                continue
            i, j = pair
            a, b = twin(insts[i]), twin(insts[j])
            ta, tb = a.dcplx_trans, b.dcplx_trans
            a.dcplx_trans, b.dcplx_trans = tb, ta
            targets = _placement_names(top, insts[i])
        else:
            if not ported:
                results[fault] = "n/a"
                continue
            i = ported[len(ported) // 2]
            targets = _placement_names(top, insts[i])
            if fault == "moved":
                twin(insts[i]).dmove((1, 0))
            elif fault == "turned":
                turned = twin(insts[i])
                _turn_in_place(turned)
                in_place = _port_places(turned, True) == _port_places(insts[i], True)
                # The same places under other names (a straight's o1 and o2, a pad's e1 and e3).
                renamed = not in_place and _port_places(turned, False) == _port_places(insts[i], False)
            else:
                twin(insts[i]).delete()
        fgds = os.path.join(workdir, f"{name}.{fault}.gds")
        f.write_gds(fgds)
        try:
            text = json.dumps(_lvs(fgds, netlists))
            rep = json.loads(text)
        except Exception as exc:
            results[fault] = f"raised {exc}"[:200]
            continue
        if fault == "turned" and in_place:
            results[fault] = "same" if rep.get("ok") else "same drawing, reported"
        elif fault == "turned" and renamed:
            results[fault] = "renamed in place, passed" if rep.get("ok") else "renamed in place, reported"
        elif rep.get("ok"):
            results[fault] = "missed"
        elif targets and not any(t in text for t in targets):
            results[fault] = f"not named ({' or '.join(targets)})"
        else:
            results[fault] = "caught"
    bad = [k for k, v in results.items() if v not in ("caught", "n/a", "same") and not v.startswith("renamed")]
    return {"cell": name, "status": "faults_missed" if bad else "faults_caught", "faults": results}


def _child(args) -> None:
    mode, name, workdir = args
    if mode.startswith("faults"):
        res = check_faults(name, workdir, turn=mode == "faults+turn")
    else:
        res = check_cell(name, workdir)
    sys.stdout.write(json.dumps(res) + "\n")


def run_one(mode: str, name: str, workdir: str, timeout: float) -> dict:
    cmd = [sys.executable, os.path.abspath(__file__), "--child", mode, name, workdir]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"cell": name, "status": "timeout"}
    lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
    if p.returncode != 0 or not lines:
        return {"cell": name, "status": "crashed", "detail": (p.stderr or "")[-400:]}
    return json.loads(lines[-1])


def summary(rows: list[dict]) -> str:
    by_status = collections.Counter(r["status"] for r in rows)
    per_class = collections.Counter()
    for r in rows:
        for k in r.get("counts", {}):
            per_class[k] += 1
    lines = ["status: " + ", ".join(f"{k} {v}" for k, v in sorted(by_status.items())),
             "cells with errors of class: " + ", ".join(f"{k} {per_class[k]}" for k in CLASSES)]
    def outcome(v: str) -> str:  # the kind of a fault's result, without its detail
        return "raised" if v.startswith("raised") else v.split(" (")[0].replace(",", "").replace(" ", "_")

    outcomes = collections.Counter((fault, outcome(v)) for r in rows for fault, v in r.get("faults", {}).items())
    if outcomes:
        lines.append("faults: " + ", ".join(f"{f} {o} {n}" for (f, o), n in sorted(outcomes.items())))
    for r in rows:
        if r["status"] in ("false", "raised", "crashed", "timeout", "faults_missed"):
            first = next((e for e in r.get("errors", []) if e["class"] == "false"), None)
            what = first and f"{first['kind']} {first['text']}"[:160]
            lines.append(f"  {r['cell']}: {r['status']} {r.get('counts', r.get('faults', r.get('detail', '')))}"
                         + (f"  e.g. {what}" if what else ""))
    return "\n".join(lines)


def compare(before: str, after: str) -> str:
    def load(p):
        return {r["cell"]: r for r in map(json.loads, open(p)) if r}

    a, b = load(before), load(after)
    out = []
    for cell in sorted(set(a) | set(b)):
        sa, sb = a.get(cell, {}).get("status"), b.get(cell, {}).get("status")
        ca, cb = a.get(cell, {}).get("counts"), b.get(cell, {}).get("counts")
        if (sa, ca) != (sb, cb):
            out.append(f"{cell}: {sa} {ca} -> {sb} {cb}")
    return "\n".join(out) or "no change"


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        _child(sys.argv[2:5])
        return
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cells", nargs="*", help="cells to check (default: all of the PDK)")
    ap.add_argument("--faults", action="store_true", help="inject faults into passing cells")
    ap.add_argument("--pdk", help="sweep this foundry PDK module's cells (cspdk.si220, lnoi400, "
                    "ltoi300, ihp, ubcpdk) instead of the generic PDK's")
    ap.add_argument("--turn", action="store_true",
                    help="add the turned fault (always with --pdk)")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("-o", "--output", help="write one JSON line per cell here")
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    args = ap.parse_args()
    if args.compare:
        print(compare(*args.compare))
        return
    if args.pdk:
        os.environ[PDK_ENV] = args.pdk
    cells = args.cells or list_cells()
    mode = ("faults+turn" if args.turn or args.pdk else "faults") if args.faults else "lvs"
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            rows = list(pool.map(lambda n: run_one(mode, n, workdir, args.timeout), cells))
    if args.output:
        with open(args.output, "w") as f:
            for r in rows:
                f.write(json.dumps(r) + "\n")
    print(summary(rows))


if __name__ == "__main__":
    main()
