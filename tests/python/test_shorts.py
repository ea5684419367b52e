"""Short detection and "auto" equivalent ports on circuits written by gdsfactory."""

import json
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
