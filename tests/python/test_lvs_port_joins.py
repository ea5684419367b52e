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
}


@pytest.mark.parametrize("name", REPORTS)
def test_report(name):
    assert run(name) == REPORTS[name]


def test_joined_export_is_extracted_with_its_joint():
    netlist = json.loads(_zarvo.extract_netlist(str(DATA / "gf8/gf8_joined_export.gds"), format="json"))
    assert netlist["nets"] == [{"p1": "a,e2", "p2": "b,e1"}]
    assert netlist["ports"] == {"e1": "a,e1", "mid": "b,e1", "e2": "b,e2"}

