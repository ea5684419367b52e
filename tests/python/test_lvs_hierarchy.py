"""lvs on hierarchical designs: get_netlist(recursive=True) of gdsfactory 9 and 8."""

import json
from pathlib import Path

import pytest

import _zarvo

DATA = Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(autouse=True)
def no_config(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def run(name, schematic=None):
    """The JSON report of fixture NAME ("gf/hier_two") against its recursive netlist."""
    text = (DATA / f"{schematic or name}.netlist.json").read_text()
    return json.loads(_zarvo.lvs(str(DATA / f"{name}.gds"), text, format="json"))


# gdsfactory 9: sub-cells two and three levels deep, named and unnamed
# references, routes inside sub-cells, two copies of one sub-circuit, an
# array-only cell. gdsfactory 8: netlists keyed by full cell name, a cell name
# cut short with a hash, one sub-cell with two settings placed three times.
# Also library cells placed as users do: instances of one component at one
# point told apart by their turn or by their cells' settings (same_point), and
# an array of a sub-circuit, flattened element by element (mzi_array).
CORRECT = ["gf/hierarchy", "gf/hier_two", "gf/hier_three", "gf/pad_row", "gf/same_point", "gf/mzi_array",
           "gf8/gf8_heater", "gf8/gf8_bank", "gf8/gf8_legs"]


@pytest.mark.parametrize("name", CORRECT)
def test_correct_hierarchies_pass(name):
    assert run(name) == {"ok": True, "error_count": 0}


@pytest.mark.parametrize("name", [n for n in CORRECT if n.startswith("gf/")])
def test_correct_hierarchies_pass_against_the_top_netlist(name):
    # The .pic.yml holds the top netlist alone: its sub-cells are compared as
    # black boxes, and the layout is not flattened.
    report = _zarvo.lvs(str(DATA / f"{name}.gds"), _zarvo.load_schematics([str(DATA / f"{name}.pic.yml")]))
    assert report == "ok: true\nerror_count: 0\n"


def missing_connection(a, b):
    return {"error_type": "missing_in_layout", "ports": [a, b]}


def missing(name, component):
    return {"error_type": "missing_in_layout", "name": name, "component": component}


def opened(*ports):
    return [{"instance_ports": [p]} for p in ports]


# A fault inside a sub-cell is reported under the flattened schematic path of
# every copy that has it, whatever the layout calls the references on the way
# ("arm" is the unnamed copy of arm in hier_two, and the unnamed second setting
# of arm in hier_three's bank; route pieces carry gdsfactory's names).
FAULTS = {
    # cp2 moved 1 um inside arm: both copies of arm have it.
    "gf/hier_two_moved": {
        "net_errors": [missing_connection("a~cp2,o3", "a~straight,o2"),
                       missing_connection("arm~cp2,o3", "arm~straight,o2")],
        "open_errors": opened("arm~cp2,o3", "arm~straight,o2", "a~cp2,o3", "a~straight,o2"),
    },
    # The route from cp1 to cp2 left out inside arm.
    "gf/hier_two_unrouted": {
        "instance_errors": [missing(f"{copy}~{piece}", piece.rstrip("2"))
                            for copy in ("a", "arm") for piece in ("bend_euler", "bend_euler2", "straight")],
        "open_errors": opened("arm~cp1,o2", "arm~cp2,o3", "a~cp1,o2", "a~cp2,o3"),
    },
    # Only bank's second arm (length 20) takes the fault; a1 keeps its own.
    "gf/hier_three_moved": {
        "net_errors": [missing_connection("bank~arm~cp2,o3", "bank~arm~straight3,o2")],
        "open_errors": opened("bank~arm~cp2,o3", "bank~arm~straight3,o2"),
    },
    "gf/hier_three_unrouted": {
        "instance_errors": [missing("bank~arm~bend_euler", "bend_euler"), missing("bank~arm~bend_euler2", "bend_euler"),
                            missing("bank~arm~straight3", "straight")],
        "open_errors": opened("bank~arm~cp1,o2", "bank~arm~cp2,o3"),
    },
    # gdsfactory 8: the straight s moved 1 um inside tap(length=20) (t3); the
    # two copies of tap(length=10) are untouched.
    "gf8/gf8_bank_moved": {
        "net_errors": [missing_connection("bank~t3~bend_euler_RNone_A90_P0_d7c3a5a9_35500_625,o1", "bank~t3~s,o2"),
                       missing_connection("bank~t3~cp,o2", "bank~t3~s,o1")],
        "open_errors": opened("bank~t3~bend_euler_RNone_A90_P0_d7c3a5a9_35500_625,o1", "bank~t3~cp,o2",
                              "bank~t3~s,o1", "bank~t3~s,o2"),
    },
    # gdsfactory 8: the bend moved 1 um inside the unnamed leg of the unnamed
    # leg_pair, both copies taking another setting and so another cell name
    # than the schematic's netlists: only that leg is at fault, not its
    # sibling l0 nor the other copy q2.
    "gf8/gf8_legs_changed": {
        "net_errors": [missing_connection("leg_pair_SFalse_0_0~leg_SFalse_0_40000~b,o1",
                                          "leg_pair_SFalse_0_0~leg_SFalse_0_40000~s,o2")],
        "open_errors": opened("leg_pair_SFalse_0_0~leg_SFalse_0_40000~s,o2",
                              "leg_pair_SFalse_0_0~leg_SFalse_0_40000~b,o1"),
    },
}


@pytest.mark.parametrize("name", FAULTS)
def test_faults_inside_sub_cells_are_named_by_their_flattened_path(name):
    errors = FAULTS[name]
    expected = {"ok": False, "error_count": sum(len(v) for v in errors.values()), **errors}
    assert run(name) == expected


def test_truncated_cell_name_stands_for_its_function():
    # gdsfactory 8 writes the heater as straight_heater_metal_u_22706e47; the
    # netlist calls it straight_heater_metal_undercut, as the cell's recorded
    # function name does. Another component in the schematic is still a mismatch.
    netlists = json.loads((DATA / "gf8/gf8_heater.netlist.json").read_text())
    netlists["gf8_heater"]["instances"]["h"]["component"] = "straight_heater_metal"
    report = json.loads(_zarvo.lvs(str(DATA / "gf8/gf8_heater.gds"), json.dumps(netlists), format="json"))
    assert report["instance_errors"] == [{
        "error_type": "component_mismatch",
        "name": "h",
        "schematic_component": "straight_heater_metal",
        "layout_component": "straight_heater_metal_u_22706e47",
    }]
