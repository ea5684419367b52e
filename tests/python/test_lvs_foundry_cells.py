"""lvs on netlists of cells as foundry libraries make them with gdsfactory."""

import json
from pathlib import Path

import pytest

import _zarvo

DATA = Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(autouse=True)
def no_config(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def run(name, text=None):
    text = text if text is not None else (DATA / f"{name}.netlist.json").read_text()
    return json.loads(_zarvo.lvs(str(DATA / f"{name}.gds"), text, format="json"))


COPY = "mzi_gdsfactorypcomponentspmzispmzi_DL20_LY2_LX0p1_Bbend_054caa282"
LONG = "ring_single_G0p2_R10_LX4_LY0p6_CSstrip_LE10_with_gc_and_one_bend_xyz"

REPORTS = {
    # A top port bound to another top port ("S": "e1"), at the top and in
    # the sub-cell: S is e1 under a second name. The lead moved off fails.
    "gf/port_alias": {"ok": True, "error_count": 0},
    "gf/port_alias_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["lead,e2", "p~wire,e1"]}],
        "open_errors": [{"instance_ports": ["p~wire,e1"]}, {"instance_ports": ["lead,e2"]}],
    },
    # A cell without a factory (Fixed_TE_Coupler) goes by its whole name.
    "gf/whole_name": {"ok": True, "error_count": 0},
    "gf/whole_name_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["fixed,o2", "wg,o1"]}],
        "open_errors": [{"instance_ports": ["fixed,o2"]}, {"instance_ports": ["wg,o1"]}],
    },
    # A cell whose ports bind to no port of its port-less child keeps them:
    # it is compared as a leaf on both sides.
    "gf/portless_child": {"ok": True, "error_count": 0},
    "gf/portless_child_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": ["taper,e2", "wire,e1"]}],
        "open_errors": [{"instance_ports": ["taper,e2"]}, {"instance_ports": ["wire,e1"]}],
    },
    # A copy (NAME$1, written as NAME) beside another mzi is its own netlist;
    # a bend deleted from it is missing there.
    "gf/copy_beside": {"ok": True, "error_count": 0},
    "gf/copy_beside_deleted": {
        "ok": False, "error_count": 3,
        "instance_errors": [{"error_type": "missing_in_layout", "name": f"{COPY}~b1", "component": "bend_euler"}],
        "open_errors": [{"instance_ports": [f"{COPY}~cp1,o2"]}, {"instance_ports": [f"{COPY}~sytl,o1"]}],
    },
    # A cell named with 68 characters, which the writer cut to 64.
    "gf/cut_name": {"ok": True, "error_count": 0},
    "gf/cut_name_moved": {
        "ok": False, "error_count": 3,
        "net_errors": [{"error_type": "missing_in_layout", "ports": [f"{LONG}~b,o2", "wg,o1"]}],
        "open_errors": [{"instance_ports": [f"{LONG}~b,o2"]}, {"instance_ports": ["wg,o1"]}],
    },
    # An unnamed bend put in another's place is one instance of another
    # component, as a named one is; no join through it is reported.
    "gf/unnamed_bend": {"ok": True, "error_count": 0},
    "gf/unnamed_bend_swapped": {
        "ok": False, "error_count": 1,
        "instance_errors": [{"error_type": "component_mismatch", "name": "bend_euler",
                             "schematic_component": "bend_euler", "layout_component": "bend_circular"}],
    },
}


@pytest.mark.parametrize("name", REPORTS)
def test_report(name):
    assert run(name) == REPORTS[name]


@pytest.mark.parametrize("ports, message", [
    ({"S": "S", "e1": "lead,e1"},
     "port 'S' of netlist 'port_alias' is bound to 'S', and through the ports it names back to a port already "
     "passed: none of them is bound to an instance port ('instance,port')"),
    ({"S": "T", "T": "S"},
     "port 'S' of netlist 'port_alias' is bound to 'T', and through the ports it names back to a port already "
     "passed: none of them is bound to an instance port ('instance,port')"),
    ({"S": " ", "e1": "lead,e1"},
     "port 'S' of netlist 'port_alias' is bound to '', which names neither an instance port ('instance,port') "
     "nor another top-level port"),
])
def test_a_port_bound_to_no_port_is_an_error_naming_it(ports, message):
    netlists = json.loads((DATA / "gf/port_alias.netlist.json").read_text())
    netlists["port_alias"]["ports"] = ports
    with pytest.raises(ValueError) as e:
        run("gf/port_alias", json.dumps(netlists))
    assert message in str(e.value)


def test_a_port_bound_to_an_unbound_port_binds_nothing():
    # gdsfactory writes "S": "e1" where e1 itself binds to no instance port
    # (a cell without instances): S binds nothing in the schematic, so the
    # layout's S, bound to the lead, is the layout's alone.
    netlists = json.loads((DATA / "gf/port_alias.netlist.json").read_text())
    netlists["port_alias"]["ports"] = {"S": "E", "e1": "lead,e1"}
    assert run("gf/port_alias", json.dumps(netlists)) == {
        "ok": False, "error_count": 1,
        "port_errors": [{"error_type": "missing_in_schematic", "name": "S", "instance_port": "lead,e1"}],
    }
