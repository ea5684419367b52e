"""extract_netlist and extract_ports on layouts written by gdsfactory."""

import json
import os
import pathlib

import pytest

import _zarvo
from gds_records import hierarchy_gds

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "gf"


def connections(name):
    return json.loads((DATA / f"{name}.connections.json").read_text())


def pairs(nets):
    return sorted(sorted([n["p1"], n["p2"]]) for n in nets)


@pytest.mark.parametrize("name", ["mzi", "lvs_pass"])
def test_extract_netlist_gives_what_gdsfactory_reports(name):
    expected = connections(name)
    netlist = json.loads(_zarvo.extract_netlist(DATA / f"{name}.gds", format="json"))
    assert netlist["instances"] == expected["instances"]
    assert netlist["ports"] == expected["ports"]
    assert pairs(netlist["nets"]) == sorted(expected["connections"])


def test_extract_netlist_formats():
    path = str(DATA / "lvs_pass.gds")
    yaml_text = _zarvo.extract_netlist(path)
    assert yaml_text == _zarvo.extract_netlist(path, "yaml", 1)
    assert yaml_text.startswith("instances:\n")
    json_text = _zarvo.extract_netlist(gds_path=path, format="json", tolerance_nm=1)
    assert json_text.startswith('{\n  "instances": {\n') and not json_text.endswith("\n")


def test_extract_netlist_tolerance_is_passed_on():
    # s_top sits 1 um away from the port it should meet.
    path = DATA / "lvs_fail_moved.gds"
    tight = json.loads(_zarvo.extract_netlist(path, "json"))
    loose = json.loads(_zarvo.extract_netlist(path, "json", tolerance_nm=1500))
    assert ["s_top,o1", "split,o2"] not in pairs(tight["nets"])
    assert ["s_top,o1", "split,o2"] in pairs(loose["nets"])
    # Any value from 0 up reaches the extraction; none may break it. Below 0
    # no port meets another, which no caller can mean.
    for tolerance in (0, 2**63 - 1):
        assert isinstance(_zarvo.extract_netlist(path, "json", tolerance), str)
    for tolerance in (-1, -(2**63)):
        with pytest.raises(ValueError, match="^tolerance_nm must be a whole number of nanometres, 0 or more; got -"):
            _zarvo.extract_netlist(path, "json", tolerance)


def empty_library(tmp_path):
    """A GDS file with the header records of a real one and no structure."""
    return hierarchy_gds(tmp_path / "empty.gds", [])


@pytest.mark.parametrize("function", [_zarvo.extract_netlist, _zarvo.extract_ports])
def test_layout_is_read_before_the_format_is_checked(function, tmp_path):
    for bad in ("xml", "YAML", " json", ""):
        with pytest.raises(ValueError, match="^format must be 'yaml' or 'json'$"):
            function(DATA / "mzi.gds", bad)
    with pytest.raises(ValueError, match="^GDS file error: "):
        function(tmp_path / "missing.gds", "xml")
    garbage = tmp_path / "garbage.gds"
    garbage.write_bytes(b"\x00\x06\x00\x02\x02")
    with pytest.raises(ValueError, match="^GDS file error: "):
        function(garbage)


def test_extract_netlist_without_a_top_cell(tmp_path):
    layout = empty_library(tmp_path)
    with pytest.raises(ValueError) as info:
        _zarvo.extract_netlist(layout)
    assert str(info.value) == f"Cell not found: No cells found in GDS file {layout}"


@pytest.mark.parametrize("function", [_zarvo.extract_netlist, _zarvo.extract_ports])
def test_layout_path_arguments(function, tmp_path):
    with pytest.raises(TypeError, match="^argument 'gds_path': "):
        function(3)
    with pytest.raises(TypeError, match="^argument 'gds_path': "):
        function(None)
    with pytest.raises(TypeError, match="^argument 'format': expected str, not NoneType$"):
        function(DATA / "mzi.gds", None)
    # The file named, not the one before the null byte.
    with pytest.raises(ValueError, match="^embedded null byte$"):
        function(str(DATA / "mzi.gds") + "\0.txt")
    # Refused as text before the file is looked for.
    with pytest.raises(ValueError, match="^path contains invalid UTF-8$"):
        function(os.fsdecode(b"/nonexistent/\xff.gds"))


def test_extract_netlist_tolerance_argument():
    path = DATA / "mzi.gds"
    with pytest.raises(TypeError, match="^argument 'tolerance_nm': "):
        _zarvo.extract_netlist(path, tolerance_nm=None)
    with pytest.raises(TypeError, match="^argument 'tolerance_nm': "):
        _zarvo.extract_netlist(path, "yaml", 1.0)
    with pytest.raises(OverflowError):
        _zarvo.extract_netlist(path, "yaml", 2**63)


def test_extract_ports_table():
    def no_repeats(entries):
        keys = [k for k, _ in entries]
        assert len(keys) == len(set(keys)), keys
        return dict(entries)

    text = _zarvo.extract_ports(DATA / "mzi.gds", format="json")
    table = json.loads(text, object_pairs_hook=no_repeats)
    # Straights of several lengths are one component.
    assert set(table) == {"mzi", "mmi1x2", "bend_euler", "straight"}
    assert sorted(table["mmi1x2"]) == ["o1", "o2", "o3"]
    assert sorted(table["straight"]) == ["o1", "o2"]
    yaml_text = _zarvo.extract_ports(str(DATA / "mzi.gds"))
    for component, ports in table.items():
        assert f"{component}:\n" + "".join(f"- {p}\n" for p in ports) in yaml_text


def test_extract_ports_of_a_layout_without_ports(tmp_path):
    path = empty_library(tmp_path)
    assert _zarvo.extract_ports(path, "json") == "{}"
