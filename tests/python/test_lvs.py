"""lvs and lvs_ok on layouts and netlists written by gdsfactory."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest
import yaml

import _zarvo
from gds_records import hierarchy_gds

DATA = Path(__file__).resolve().parents[1] / "data" / "gf"


def schematic(name):
    return (DATA / f"{name}.netlist.json").read_text()


def report(layout, netlist=None, **kwargs):
    text = _zarvo.lvs(str(DATA / f"{layout}.gds"), schematic(netlist or layout), **kwargs)
    return yaml.safe_load(text)


@pytest.fixture(autouse=True)
def no_config(tmp_path, monkeypatch):
    """Every test runs where no configuration file is found unless it writes one."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("name", ["lvs_pass", "mzi", "ring_single", "unnamed_chain", "straight"])
def test_real_circuits_pass(name):
    # ring_single and unnamed_chain hold instances placed without names: the
    # layout names kfactory would derive are matched to the schematic's.
    assert report(name) == {"ok": True, "error_count": 0}
    assert _zarvo.lvs_ok(DATA / f"{name}.gds", schematic(name)) is True


def test_moved_instance_gives_a_missing_connection_and_open_ports():
    r = report("lvs_fail_moved")
    assert r["ok"] is False
    assert r["error_count"] == 3
    assert r["net_errors"] == [{"error_type": "missing_in_layout", "ports": ["s_top,o1", "split,o2"]}]
    assert r["open_errors"] == [{"instance_ports": ["split,o2"]}, {"instance_ports": ["s_top,o1"]}]
    assert _zarvo.lvs_ok(str(DATA / "lvs_fail_moved.gds"), schematic("lvs_fail_moved")) is False


def test_missing_instance_gives_instance_and_port_errors():
    r = report("lvs_fail_missing")
    assert r["instance_errors"] == [{"error_type": "missing_in_layout", "name": "s_bot", "component": "straight"}]
    assert r["port_errors"] == [
        {"error_type": "mismatch", "name": "out2", "schematic_port": "s_bot,o2", "layout_port": "split,o3"}
    ]


def test_layout_only_port_and_two_port_routing():
    # The passing layout against the schematic that lacks s_bot: a two-port
    # instance the schematic does not know is routing the connection passes
    # through, so only the layout's extra top port is reported.
    netlists = json.loads(schematic("lvs_pass"))
    top = netlists["lvs_demo"]
    del top["instances"]["s_bot"]
    top["placements"].pop("s_bot", None)
    top["nets"] = [n for n in top["nets"] if not any(p.startswith("s_bot,") for p in n.values())]
    top["ports"].pop("out2")
    text = _zarvo.lvs(str(DATA / "lvs_pass.gds"), json.dumps(netlists), format="json")
    r = json.loads(text)
    assert "instance_errors" not in r
    assert r["port_errors"] == [{"error_type": "missing_in_schematic", "name": "out2", "instance_port": "s_bot,o2"}]
    assert text.startswith('{\n  "ok": false,\n')


def test_equivalent_ports_from_a_dict():
    # Declaring the moved waveguide's two ends equivalent makes its open end
    # and the one it should meet one group; the missing connection stays.
    plain = report("lvs_fail_moved")
    grouped = report("lvs_fail_moved", equivalent_ports={"straight": ["o1", "o2"]})
    assert grouped["ok"] is False
    assert grouped["net_errors"]
    # An empty dict is an explicit empty group list: the same as none.
    assert report("lvs_fail_moved", equivalent_ports={}) == plain


def test_tolerance_and_configuration_precedence(no_config):
    layout = str(DATA / "lvs_fail_moved.gds")
    netlist = schematic("lvs_fail_moved")
    # s_top is 1 um away from the port it should meet.
    assert _zarvo.lvs_ok(layout, netlist) is False
    assert _zarvo.lvs_ok(layout, netlist, tolerance_nm=1000) is True

    (no_config / "pyproject.toml").write_text("[tool.zarvo]\ntolerance = 1000\n")
    assert _zarvo.lvs_ok(layout, netlist) is True
    # An explicit value wins over the file.
    assert _zarvo.lvs_ok(layout, netlist, tolerance_nm=1) is False
    # zarvo.toml beside it wins whole, even with nothing in it.
    (no_config / "zarvo.toml").write_text("")
    assert _zarvo.lvs_ok(layout, netlist) is False
    # A zarvo.toml that fails to read counts as absent.
    (no_config / "zarvo.toml").write_text('tolerance = "1000"\n')
    assert _zarvo.lvs_ok(layout, netlist) is True
    # The nearest file wins: a subdirectory's file hides the parent's.
    sub = no_config / "sub"
    sub.mkdir()
    (sub / "zarvo.toml").write_text("use-pins = false\n")
    os.chdir(sub)
    assert _zarvo.lvs_ok(layout, netlist) is False


def test_configured_short_and_connected_layers(no_config):
    # Two waveguides moved onto each other: lvs_ok sees the short only
    # through the configured layer.
    layout, netlist = str(DATA / "shorts_wg_fault.gds"), schematic("shorts_wg_fault")
    assert _zarvo.lvs_ok(layout, netlist) is True
    (no_config / "zarvo.toml").write_text("short-layers = [[1, 0]]\n")
    assert _zarvo.lvs_ok(layout, netlist) is False
    assert len(report("shorts_wg_fault")["short_errors"]) == 1
    # An explicit empty list overrides the configured layers.
    assert report("shorts_wg_fault", short_layers=[])["ok"] is True
    (no_config / "zarvo.toml").write_text("connected-layers = [[[47, 0], [49, 0]]]\n")
    assert _zarvo.lvs_ok(str(DATA / "shorts_heater_fault.gds"), schematic("shorts_heater_fault")) is False
    assert _zarvo.lvs_ok(str(DATA / "shorts_heater.gds"), schematic("shorts_heater")) is True


def test_lyrdb_report_names_its_cell_after_the_layout_file(tmp_path):
    text = _zarvo.lvs(DATA / "lvs_fail_moved.gds", schematic("lvs_fail_moved"), format="lyrdb")
    assert "<top-cell>lvs_fail_moved</top-cell>" in text
    assert "<category>LVS.net.missing_in_layout</category>" in text
    # A path without a file stem gives the name "top"; the run fails on it
    # before any report, so check the stem rule through a copy of the file.
    copy = tmp_path / "chip.gds"
    copy.write_bytes((DATA / "lvs_pass.gds").read_bytes())
    assert "<top-cell>chip</top-cell>" in _zarvo.lvs(copy, schematic("lvs_pass"), format="lyrdb")


def test_lyrdb_opens_in_klayout(tmp_path):
    pytest.importorskip("klayout.db")  # binds the geometry types the values return
    rdb = pytest.importorskip("klayout.rdb")
    text = _zarvo.lvs(str(DATA / "lvs_fail_moved.gds"), schematic("lvs_fail_moved"), format="lyrdb")
    path = tmp_path / "report.lyrdb"
    path.write_text(text)
    db = rdb.ReportDatabase("")
    db.load(str(path))
    assert db.description == "LVS Results"
    assert db.top_cell_name == "lvs_fail_moved"
    paths = {c.path() for c in db.each_category()}
    assert "LVS" in paths
    found = {}
    for item in db.each_item():
        category = db.category_by_id(item.category_id()).path()
        values = [v for v in item.each_value()]
        found.setdefault(category, []).append(values)
    assert sorted(found) == ["LVS.net.missing_in_layout", "LVS.open"]
    net_values = found["LVS.net.missing_in_layout"][0]
    assert net_values[0].string() == "Net s_top,o1 <-> split,o2 in schematic but not in layout"
    assert net_values[1].is_edge()
    assert len(found["LVS.open"]) == 2
    open_box = found["LVS.open"][0][1]
    assert open_box.is_box()
    assert open_box.box().width() == pytest.approx(0.5)  # the waveguide width


class Ports(os.PathLike):
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_argument_rules():
    layout = str(DATA / "lvs_pass.gds")
    netlist = schematic("lvs_pass")
    assert _zarvo.lvs_ok(Ports(layout), netlist) is True
    assert _zarvo.lvs_ok(layout_path=layout, schematic_json=netlist, tolerance_nm=None) is True
    np = pytest.importorskip("numpy")
    assert report("lvs_pass", use_pins=np.True_)["ok"] is True

    cases = [
        (dict(short_layers="1,0"), TypeError, "argument 'short_layers'"),
        (dict(short_layers=[[1, 0]]), TypeError, "argument 'short_layers'"),
        (dict(short_layers=[(1, 0, 5)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (dict(short_layers=[(1, 2**31)]), OverflowError, None),
        (dict(use_pins=1), TypeError, "argument 'use_pins'"),
        (dict(format=None), TypeError, "argument 'format'"),
        (dict(tolerance_nm=2**63), OverflowError, None),
        (dict(equivalent_ports=3), TypeError, "argument 'equivalent_ports'"),
        (dict(equivalent_ports="Auto"), ValueError, 'got "Auto"$'),
        (dict(equivalent_ports='a"b\n'), ValueError, r'got "a\\"b\\n"$'),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error, match=message):
            _zarvo.lvs(layout, netlist, **kwargs)
    with pytest.raises(TypeError):
        _zarvo.lvs(layout)
    with pytest.raises(TypeError):
        _zarvo.lvs_ok(layout, netlist, format="yaml")


def test_check_order_and_failures():
    layout = str(DATA / "lvs_pass.gds")
    netlist = schematic("lvs_pass")
    # A bad schematic is reported before a bad equivalent_ports text.
    with pytest.raises(ValueError, match="^Failed to parse schematic JSON: "):
        _zarvo.lvs(layout, "{not json", equivalent_ports="nope")
    with pytest.raises(ValueError, match="^Failed to parse schematic JSON: "):
        _zarvo.lvs_ok(layout, "[1]")
    # Lone surrogates, as json.dumps writes them, are refused at the escape.
    for name in ("A_0_0\udc00", "A_0_0\ud800"):
        with pytest.raises(ValueError, match=r"^Failed to parse schematic JSON: lone surrogate in \\u escape at line 1 column 30$"):
            _zarvo.lvs(layout, json.dumps({"TOP": {"instances": {name: "A"}}}))
    # The format is checked only after the whole run.
    with pytest.raises(ValueError, match="^format must be 'yaml', 'json', or 'lyrdb'$"):
        _zarvo.lvs(layout, netlist, format="YAML")
    with pytest.raises(ValueError, match="^GDS file error: "):
        _zarvo.lvs(str(DATA / "missing.gds"), netlist)
    with pytest.raises(ValueError, match="^path contains invalid UTF-8$"):
        _zarvo.lvs("bad\udcff.gds", netlist)
    with pytest.raises(ValueError, match="^path contains invalid UTF-8$"):
        _zarvo.lvs_ok("bad\udcff.gds", netlist)
    # "auto" without layers derives nothing and is not an error.
    assert report("lvs_pass", equivalent_ports="auto")["ok"] is True


def test_hierarchy_that_contains_itself_is_a_value_error():
    cyclic = json.dumps({"a": {"instances": {"x": "b"}}, "b": {"instances": {"y": "a"}}})
    with pytest.raises(ValueError, match="cycle: a -> b -> a"):
        _zarvo.lvs(str(DATA / "lvs_pass.gds"), cyclic, top_cell="a")


def test_layout_hierarchy_with_a_cycle_is_named(tmp_path):
    # A places B and B places A: no cell is the top, and the loop is the reason.
    layout = hierarchy_gds(tmp_path / "loop.gds", [("A", ["B"]), ("B", ["A"])])
    for call in (_zarvo.lvs, _zarvo.lvs_ok):
        with pytest.raises(ValueError, match="^GDS file error: the cell hierarchy contains a cycle: A -> B -> A$"):
            call(layout, json.dumps({"A": {}, "B": {}}))
    with pytest.raises(ValueError, match="^GDS file error: the cell hierarchy contains a cycle: A -> B -> A$"):
        _zarvo.extract_netlist(layout)


def test_flattening_a_doubling_hierarchy_is_refused_at_once(tmp_path):
    # Each cell places two of the next: 2**41 instances from a few kilobytes,
    # all of them flattened since the schematic names every cell.
    depth = 40
    cells = [(f"c{i}", [f"c{i + 1}", f"c{i + 1}"]) for i in range(depth)] + [(f"c{depth}", [])]
    layout = hierarchy_gds(tmp_path / "doubling.gds", cells)
    assert layout.stat().st_size < 4000
    schematics = json.dumps({name: {} for name, _ in cells})
    message = '^GDS file error: flattening the hierarchy of cell "c0" takes the layout past 20000000 instances$'
    with pytest.raises(ValueError, match=message):
        _zarvo.lvs(layout, schematics)
    with pytest.raises(ValueError, match=message):
        _zarvo.lvs_ok(layout, schematics)
    # Extraction alone flattens nothing and reads it (both references share a name).
    assert _zarvo.extract_netlist(layout) == "instances:\n  c1_0_0: c1\n"


_MEASURED_RUN = """
import sys, _zarvo
layout, schematic = sys.argv[1:]
try:
    text = _zarvo.lvs(layout, open(schematic).read(), format="yaml")
    print(text.count("error_type: missing_in_"))
except ValueError as error:
    print(error)
"""


def _run_within(cap, layout, schematic, cwd):
    """An lvs call in a process of its own under an address-space limit of
    `cap` bytes: what it printed and its peak resident memory in bytes."""
    import resource

    out_path = cwd / "measured.out"
    with open(out_path, "w") as out:
        child = subprocess.Popen(
            [sys.executable, "-c", _MEASURED_RUN, str(layout), str(schematic)], cwd=cwd, stdout=out,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)),
        )
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    assert child.returncode == 0
    return out_path.read_text().strip(), usage.ru_maxrss * 1024


@pytest.mark.parametrize(
    "levels, on, outcome",
    [
        (22, "layout", 'GDS file error: flattening the hierarchy of cell "c0" into 8388606 instances would take about'),
        (22, "schematic", "Parse error: the flattened netlist of 4194304 instances would take about"),
        (12, "layout", "4096"),
        (12, "schematic", "4096"),
    ],
)
def test_flattening_is_bounded_by_the_memory_it_takes(tmp_path, levels, on, outcome):
    # Each cell places two of the next: 2**levels leaves from a few kilobytes,
    # well below the instance bound, each costing a kilobyte or more. Under a
    # 1 GiB limit the deep one is refused at once; the shallow one runs.
    cap = 1 << 30
    cells = [(f"c{i}", [f"c{i + 1}", f"c{i + 1}"]) for i in range(levels)] + [(f"c{levels}", [])]
    if on == "layout":
        layout = hierarchy_gds(tmp_path / "doubling.gds", cells, spacing=1000)
        netlists = {name: {} for name, _ in cells[:-1]}
    else:
        layout = hierarchy_gds(tmp_path / "top.gds", [("c0", [])])
        netlists = {name: {"instances": {f"i{k}": {"component": child} for k, child in enumerate(placed)}}
                    for name, placed in cells[:-1]}
    (tmp_path / "schematic.json").write_text(json.dumps(netlists))
    printed, peak = _run_within(cap, layout, tmp_path / "schematic.json", tmp_path)
    assert printed.startswith(outcome), printed
    assert printed == outcome or printed.endswith("there is")
    assert peak < 100 << 20


def test_component_mismatch():
    netlists = json.loads(schematic("lvs_pass"))
    instance = netlists["lvs_demo"]["instances"]["split"]
    layout_component = instance["component"]
    instance["component"] = "mmi2x2"
    r = yaml.safe_load(_zarvo.lvs(str(DATA / "lvs_pass.gds"), json.dumps(netlists)))
    assert r["instance_errors"] == [
        {
            "error_type": "component_mismatch",
            "name": "split",
            "schematic_component": "mmi2x2",
            "layout_component": layout_component,
        }
    ]


def test_equivalent_ports_from_pins(no_config):
    # The heater and the pads each join their electrical ports in one kfactory
    # pin; the contacts not used by the circuit then count as connected.
    assert report("heater_pads") == {"ok": True, "error_count": 0}
    without = report("heater_pads", use_pins=False)
    assert len(without["open_errors"]) == 12
    # An explicit group for pad replaces pad's pin groups only.
    partly = report("heater_pads", equivalent_ports={"pad": ["e1", "e2"]})
    # pad connects through e4, so e3 and the group of e1 and e2 are open.
    opened = [e["instance_ports"] for e in partly["open_errors"]]
    assert opened == [["pad,e3"], ["pad2,e3"], ["pad,e1", "pad,e2"], ["pad2,e1", "pad2,e2"]]
    (no_config / "zarvo.toml").write_text("use-pins = false\n")
    assert _zarvo.lvs_ok(DATA / "heater_pads.gds", schematic("heater_pads")) is False
