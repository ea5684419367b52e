"""Short detection and "auto" equivalent ports on circuits written by gdsfactory."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

import _zarvo

DATA = Path(__file__).resolve().parents[1] / "data" / "gf"

WG, HEATER, METAL = (1, 0), (47, 0), (49, 0)


@pytest.fixture(autouse=True)
def no_config(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def lvs(layout, schematic, fmt="json", **kwargs):
    text = _zarvo.lvs(str(DATA / f"{layout}.gds"), (DATA / f"{schematic}.netlist.json").read_text(),
                      format=fmt, **kwargs)
    return json.loads(text) if fmt == "json" else text


def area(ring):
    return abs(sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(ring, ring[1:]))) / 2


CASES = [
    # fixture, layers, the two owners, the overlap's (min x, min y, max x, max y) and area
    ("shorts_wg", {"short_layers": [WG]}, ("s_a", "s_b"), (5, 0.05, 20, 0.25), 3.0),
    ("shorts_metal", {"short_layers": [METAL]}, ("west,e3 -> east,e1", "south,e2 -> north,e4"),
     (90, -5, 100, 5), 100.0),
    ("shorts_heater", {"connected_layers": [(HEATER, METAL)]}, ("heater", "spare"), (40, -1.25, 60, 1.25), 50.0),
    ("shorts_heater", {"short_layers": [METAL], "connected_layers": [(METAL, HEATER)]}, ("heater", "spare"),
     (40, -1.25, 60, 1.25), 50.0),
]


@pytest.mark.parametrize("fixture, layers, owners, box, size", CASES)
def test_the_fault_shorts_the_right_owners_and_the_clean_circuit_passes(fixture, layers, owners, box, size):
    assert lvs(fixture, fixture, **layers) == {"ok": True, "error_count": 0}
    assert _zarvo.lvs_ok(DATA / f"{fixture}_fault.gds", (DATA / f"{fixture}.netlist.json").read_text()) is True

    r = lvs(f"{fixture}_fault", fixture, **layers)
    assert r["ok"] is False
    (short,) = r["short_errors"]
    assert list(short) == ["chain1", "chain2", "overlap_polygons"]  # no through_chains when empty
    assert (short["chain1"], short["chain2"]) == owners
    (ring,) = short["overlap_polygons"]
    assert ring[0] == ring[-1]
    xs, ys = [p[0] for p in ring], [p[1] for p in ring]
    assert (min(xs), min(ys), max(xs), max(ys)) == pytest.approx(box)
    assert area(ring) == pytest.approx(size)
    # A short joins the ports of both owners: the schematic lacks that.
    assert [e["error_type"] for e in r["net_errors"]] == ["missing_in_schematic"]
    # The same input gives the same bytes, in every format.
    for fmt in ("yaml", "lyrdb"):
        assert lvs(f"{fixture}_fault", fixture, fmt, **layers) == lvs(f"{fixture}_fault", fixture, fmt, **layers)


def test_shorts_in_yaml_and_the_report_database():
    yaml_text = lvs("shorts_wg_fault", "shorts_wg", "yaml", short_layers=[WG])
    assert "short_errors:\n- chain1: s_a\n  chain2: s_b\n  overlap_polygons:\n" in yaml_text
    xml = lvs("shorts_wg_fault", "shorts_wg", "lyrdb", short_layers=[WG])
    assert "<category>LVS.short</category>" in xml
    assert "polygon: (5,0.05;20,0.05;20,0.25;5,0.25;5,0.05)" in xml  # from its least corner


def test_auto_groups_from_pad_metal():
    # Each pad has five ports on one metal square. Without pins and without
    # groups its unused ports are open; "auto" with the metal layer derives
    # the pad's group (and the wire's) from the geometry.
    plain = lvs("shorts_pad_wire", "shorts_pad_wire", use_pins=False)
    assert len(plain["open_errors"]) == 6
    auto = lvs("shorts_pad_wire", "shorts_pad_wire", use_pins=False, equivalent_ports="auto", short_layers=[METAL])
    assert auto == {"ok": True, "error_count": 0}
    # Without layers "auto" derives nothing; with an unrelated layer neither.
    assert lvs("shorts_pad_wire", "shorts_pad_wire", use_pins=False, equivalent_ports="auto") == plain
    assert lvs("shorts_pad_wire", "shorts_pad_wire", use_pins=False, equivalent_ports="auto",
               short_layers=[WG]) == plain
    # The heater's contacts: the pads on them are one group each through M3.
    r = lvs("heater_pads", "heater_pads", equivalent_ports="auto", use_pins=False,
            short_layers=[METAL], connected_layers=[(HEATER, METAL)])
    assert r["ok"] is True, r


def test_layer_arguments_are_checked():
    with pytest.raises(TypeError, match="argument 'short_layers'"):
        lvs("shorts_wg", "shorts_wg", short_layers="1,0")
    with pytest.raises(ValueError, match="expected tuple of length 2"):
        lvs("shorts_wg", "shorts_wg", connected_layers=[((1, 0), (2, 0), (3, 0))])


# Shorts inside cells: array elements (pad_array's pads, a via stack's cuts),
# shapes a flattened sub-cell draws itself, and pads of two kinds sharing the
# component name "pad" (a lone pad has five ports, a pad_array's pad two).
M1, VIA1, M2, VIA2 = (41, 0), (44, 0), (45, 0), (43, 0)
VIA_PAIRS = [(M1, VIA1), (VIA1, M2), (M2, VIA2), (VIA2, METAL)]


def schematic_text(fixture, kind):
    # "pic": the top netlist alone, so sub-cells stay whole; "netlist": the
    # recursive one, which flattens every sub-cell that has a netlist.
    if kind == "pic":
        return _zarvo.load_schematics([str(DATA / f"{fixture}.pic.yml")])
    return (DATA / f"{fixture}.netlist.json").read_text()


INSIDE_CASES = [
    # fixture, schematic, layers, shorts of the fault: (chain1, chain2, through_chains, areas of the pieces)
    ("shorts_pad_array", "pic", {"short_layers": [METAL]}, [("pads", "bar", None, [300.0, 300.0])]),
    ("shorts_pad_array", "netlist", {"short_layers": [METAL]},
     [("bar", "pads~pad<0.0>", None, [300.0]), ("bar", "pads~pad<1.0>", None, [300.0])]),
    ("shorts_via_stack", "pic", {"connected_layers": [(M1, VIA1)]}, [("vs", "wire", None, [0.49] * 5)]),
    ("shorts_via_stack", "pic", {"connected_layers": VIA_PAIRS}, [("vs", "wire", None, [0.49] * 5)]),
    # Flattened, the stack's ports are those of its top plate: the wire meets
    # it through the port-less cuts and lower plate.
    ("shorts_via_stack", "netlist", {"connected_layers": VIA_PAIRS},
     [("wire", "vs~compass3", ["vs~compass"] + [f"vs~via<{i}.{j}>" for i in range(5) for j in range(5)]
       + ["vs~compass2"] + [f"vs~via2<{i}.{j}>" for i in range(5) for j in range(5)], None)]),
    ("shorts_sub", "netlist", {"short_layers": [WG]},
     [("bridged~s1", "bridged polygons", None, [1.0]), ("bridged~s2", "bridged polygons", None, [1.0]),
      ("b~s1", "b polygons", None, [1.0]), ("b~s2", "b polygons", None, [1.0])]),
    ("shorts_pad_kinds", "netlist", {"short_layers": [METAL]},
     [("metal~west,e3 -> metal~east,e1", "metal~south,e2 -> metal~north,e4", None, [100.0])]),
]


@pytest.mark.parametrize("fixture, kind, layers, expected", INSIDE_CASES)
def test_shorts_inside_cells_are_found_and_the_clean_twins_have_none(fixture, kind, layers, expected):
    sch = schematic_text(fixture, kind)
    clean = json.loads(_zarvo.lvs(str(DATA / f"{fixture}.gds"), sch, format="json", **layers))
    assert "short_errors" not in clean
    plain = json.loads(_zarvo.lvs(str(DATA / f"{fixture}.gds"), sch, format="json"))
    assert clean == plain  # the layers add nothing to a clean circuit

    r = json.loads(_zarvo.lvs(str(DATA / f"{fixture}_fault.gds"), sch, format="json", **layers))
    assert r["ok"] is False
    found = [(s["chain1"], s["chain2"], s.get("through_chains"), s["overlap_polygons"]) for s in r["short_errors"]]
    assert [f[:3] for f in found] == [e[:3] for e in expected]
    for (*_, rings), (*_, areas) in zip(found, expected):
        assert all(ring[0] == ring[-1] for ring in rings)
        if areas is not None:
            assert [area(ring) for ring in rings] == pytest.approx(areas)
    # Every format tells the same shorts, the same bytes on every run.
    yaml_text = _zarvo.lvs(str(DATA / f"{fixture}_fault.gds"), sch, format="yaml", **layers)
    assert f"short_errors:\n- chain1: {expected[0][0]}\n  chain2: {expected[0][1]}\n" in yaml_text
    xml = _zarvo.lvs(str(DATA / f"{fixture}_fault.gds"), sch, format="lyrdb", **layers)
    assert xml.count("<category>LVS.short</category>") == len(expected)
    assert xml == _zarvo.lvs(str(DATA / f"{fixture}_fault.gds"), sch, format="lyrdb", **layers)


def test_shorts_inside_cells_open_in_klayout(tmp_path):
    pytest.importorskip("klayout.db")
    rdb = pytest.importorskip("klayout.rdb")
    path = tmp_path / "report.lyrdb"
    path.write_text(_zarvo.lvs(str(DATA / "shorts_sub_fault.gds"), schematic_text("shorts_sub", "netlist"),
                               format="lyrdb", short_layers=[WG]))
    db = rdb.ReportDatabase("")
    db.load(str(path))
    shorts = [item for item in db.each_item() if db.category_by_id(item.category_id()).path() == "LVS.short"]
    texts = [[v for v in item.each_value()][0].string() for item in shorts]
    assert texts[-2:] == ["Geometric short between 'b~s1' and 'b polygons' (1 location)",
                          "Geometric short between 'b~s2' and 'b polygons' (1 location)"]
    # The bar of the named copy b crosses s1 between x 9 and 11 um.
    polygon = [v for v in shorts[2].each_value()][1].polygon()
    assert (polygon.bbox().left, polygon.bbox().right) == pytest.approx((9, 11))
    assert polygon.area() == pytest.approx(1.0)


def _comb(db, teeth, pitch, flip):
    """A comb of `teeth` teeth `pitch` / 2 wide at `pitch`, `teeth` * `pitch` long, on a spine."""
    height, pts = teeth * pitch, []
    for t in range(teeth):
        x = t * pitch
        ys = (height, 0, 0, height) if flip else (0, height, height, 0)
        pts += [(x, ys[0]), (x, ys[1]), (x + pitch // 2, ys[2]), (x + pitch // 2, ys[3])]
    spine = height + 500 if flip else -500
    pts = [(pts[0][0], spine)] + pts[1:-1] + [(pts[-1][0], spine)]
    return db.Polygon([db.Point(x, y) for x, y in pts])


def test_meshes_of_combs_give_the_pieces_klayout_gives(tmp_path):
    # Three copies of a mesh (a comb of 120 teeth across another, 8 kB in
    # all) offset by half a tooth: each pair overlaps in a lattice whose
    # parts meet along edges and at corners. The engine's fix-up of such
    # results once took minutes a pair; the pieces are those of klayout's &
    # (corners apart).
    db = pytest.importorskip("klayout.db")
    ly = db.Layout()
    ly.dbu = 0.001
    layer = ly.layer(1, 0)
    a, b, mesh = ly.create_cell("comb_a"), ly.create_cell("comb_b"), ly.create_cell("mesh")
    a.shapes(layer).insert(_comb(db, 120, 400, False))
    b.shapes(layer).insert(_comb(db, 120, 300, True))
    mesh.insert(db.CellInstArray(a.cell_index(), db.Trans()))
    mesh.insert(db.CellInstArray(b.cell_index(), db.Trans(1, False, 0, 0)))
    top = ly.create_cell("top")
    offsets = [(0, 0), (200, 0), (0, 150)]
    for dx, dy in offsets:
        top.insert(db.CellInstArray(mesh.cell_index(), db.Trans(dx, dy)))
    path = tmp_path / "meshes.gds"
    ly.write(str(path))
    run = subprocess.run([sys.executable, "-c", "import sys, _zarvo; print(_zarvo.lvs(sys.argv[1], '{}', "
                          "format='json', short_layers=[(1, 0)]))", str(path)],
                         capture_output=True, text=True, timeout=60, check=True, cwd=tmp_path)
    found = {(s["chain1"], s["chain2"]): len(s["overlap_polygons"]) for s in json.loads(run.stdout)["short_errors"]}

    def region(k):
        dx, dy = offsets[k]
        # Parts that touch only at a corner are pieces of their own.
        r = db.Region(mesh.begin_shapes_rec(layer))
        r.min_coherence = True
        return r.moved(dx, dy)

    expected = {}
    for i in range(3):
        for j in range(i + 1, 3):
            pieces = [p for p in (region(i) & region(j)).each() if p.area() >= 1000]
            expected[(f"mesh_{offsets[i][0]}_{offsets[i][1]}", f"mesh_{offsets[j][0]}_{offsets[j][1]}")] = len(pieces)
    assert found == expected
