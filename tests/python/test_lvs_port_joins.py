"""lvs where ports meet as gdsfactory's own library cells place them."""

import json
from pathlib import Path

import pytest

import _zarvo

DATA = Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(autouse=True)
def no_config(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def run(name):
    text = (DATA / f"{name}.netlist.json").read_text()
    return json.loads(_zarvo.lvs(str(DATA / f"{name}.gds"), text, format="json"))


REPORTS = {
    # Two cells of one component (two sizes) carry the same pin: each open
    # port is reported once, not once per cell. gdsfactory warns about all eight.
    "gf/pins_two_cells": {
        "ok": False, "error_count": 2,
        "open_errors": [{"instance_ports": ["small,e1", "small,e2", "small,e3", "small,e4"]},
                        {"instance_ports": ["big,e1", "big,e2", "big,e3", "big,e4"]}],
    },
    # The optical top port o1 and the electrical e1 share a point: each binds
    # to the instance port of its own type.
    "gf/top_port_types": {"ok": True, "error_count": 0},
    # Electrical ports at one point join whichever way they point.
    "gf/electrical_stack": {"ok": True, "error_count": 0},
    # A top port on a joint: the port is exported and joined at once.
    "gf8/gf8_joined_export": {"ok": True, "error_count": 0},
    # A via stack turned 180 degrees in place: the same polygons, and its
    # four ports one pin, so the wire on its e1 side and the top port on its
    # e3 side are where the schematic has them. The wire moved off fails.
    "gf/turned_stack": {"ok": True, "error_count": 0},
    "gf/turned_stack_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["vs~compass3,{e1,e2,e3,e4}", "wire,e1"]}],
        "open_errors": [{"instance_ports": ["wire,e1"]},
                        {"instance_ports": ["vs~compass3,e1", "vs~compass3,e2", "vs~compass3,e4"]}],
    },
    # Pads of two cells: each takes its own cell's pin (five ports, two).
    "gf/heater_two_pads": {"ok": True, "error_count": 0},
    "gf/heater_two_pads_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout",
                        "ports": ["heater,{r_e1,r_e2,r_e3,r_e4}", "side,{e1,pad}"]}],
        "open_errors": [{"instance_ports": ["heater,r_e1", "heater,r_e2", "heater,r_e3", "heater,r_e4"]},
                        {"instance_ports": ["side,e1", "side,pad"]}],
    },
    # A zero-length straight between two: four ports at one point, one
    # answer whichever instance comes first; B moved away fails.
    "gf/zero_length": {"ok": True, "error_count": 0},
    "gf/zero_length_bas": {"ok": True, "error_count": 0},
    "gf/zero_length_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["S,o2", "B,o1"]}],
        "open_errors": [{"instance_ports": ["S,o2"]}, {"instance_ports": ["B,o1"]}],
    },
    # Two MMIs at one point, named alike by kfactory: the second is an
    # instance of its own, named after the first, and none of the schematic's.
    "gf/copy_at_point": {
        "ok": False, "error_count": 6,
        "instance_errors": [{"error_type": "missing_in_schematic", "name": "mmi1x2#2", "component": "mmi1x2"}],
        "open_errors": [{"instance_ports": ["mmi1x2,o1"]}, {"instance_ports": ["mmi1x2,o3"]},
                        {"instance_ports": ["mmi1x2#2,o1"]}, {"instance_ports": ["mmi1x2#2,o3"]},
                        {"instance_ports": ["straight,o2"]}],
    },
}


@pytest.mark.parametrize("name", REPORTS)
def test_report(name):
    assert run(name) == REPORTS[name]


def test_joined_export_is_extracted_with_its_joint():
    netlist = json.loads(_zarvo.extract_netlist(str(DATA / "gf8/gf8_joined_export.gds"), format="json"))
    assert netlist["nets"] == [{"p1": "a,e2", "p2": "b,e1"}]
    assert netlist["ports"] == {"e1": "a,e1", "mid": "b,e1", "e2": "b,e2"}



# gdsfactory's netlist of ports piled up at one point (on_multi_connect=
# "ignore") joins them more ways than the intended A,o2-S,o1 and S,o2-B,o1:
# A,o2-B,o1 past the zero-length S, and S's own o1-o2. Both are the path
# through S. The same nets where the ports do not lie at one point are errors.
EXTRA_NETS = [
    ("zero_length", [("A,o2", "B,o1"), ("S,o1", "S,o2")], {"ok": True, "error_count": 0}),
    ("zero_length_bas", [("S,o1", "S,o2"), ("A,o2", "B,o1")], {"ok": True, "error_count": 0}),
    # B moved away: reported as against the intended nets.
    ("zero_length_moved", [("A,o2", "B,o1"), ("S,o1", "S,o2")], REPORTS["gf/zero_length_moved"]),
    # A's ports are 10 um apart: no instance joins them.
    ("zero_length", [("A,o1", "A,o2")], {
        "ok": False, "error_count": 1,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["A,o1", "A,o2"]}],
    }),
]


@pytest.mark.parametrize("name, extra, expected", EXTRA_NETS)
def test_nets_gdsfactory_adds_at_a_pile(name, extra, expected):
    netlists = json.loads((DATA / f"gf/{name}.netlist.json").read_text())
    nets = netlists["zero_length"]["nets"]
    nets += [{"p1": a, "p2": b} for a, b in extra]
    got = json.loads(_zarvo.lvs(str(DATA / f"gf/{name}.gds"), json.dumps(netlists), format="json"))
    assert got == expected
