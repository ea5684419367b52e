"""lvs and lvs_ok on layouts and netlists written by gdsfactory."""

import json
import os
import re
import signal
import subprocess
import sys
import time
import warnings
from pathlib import Path

import pytest
import yaml

import _zarvo
from gds_records import array_gds, hierarchy_gds, piled_squares_gds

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


@pytest.mark.parametrize("name", ["lvs_pass", "mzi", "ring_single", "unnamed_chain", "straight",
                                  "port_info_name", "port_mirrored"])
def test_real_circuits_pass(name):
    # ring_single and unnamed_chain hold instances placed without names: the
    # layout names kfactory would derive are matched to the schematic's.
    # port_info_name's leaf has a name, port type and placement in its ports'
    # info; port_mirrored's leaf has its ports placed by mirrors.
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
    # A zarvo.toml that cannot be used is an error: pyproject.toml does not stand in.
    (no_config / "zarvo.toml").write_text('tolerance = "1000"\n')
    with pytest.raises(ValueError, match="zarvo.toml: line 1: 'tolerance' must be"):
        _zarvo.lvs_ok(layout, netlist)
    (no_config / "zarvo.toml").write_text("")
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


def test_lyrdb_report_names_its_cell_after_the_layout_top_cell(tmp_path):
    # gdsfactory names cells with their settings, so the file seldom says the
    # cell's name: KLayout finds the markers' cell by the cell's own name.
    text = _zarvo.lvs(DATA / "lvs_fail_moved.gds", schematic("lvs_fail_moved"), format="lyrdb")
    assert "<top-cell>lvs_demo_Fmoved</top-cell>" in text
    assert "<cells>\n  <cell><name>lvs_demo_Fmoved</name></cell>\n </cells>" in text
    assert "<category>LVS.net.missing_in_layout</category>" in text
    assert "lvs_fail_moved" not in text
    # The file's name plays no part.
    copy = tmp_path / "chip.gds"
    copy.write_bytes((DATA / "lvs_pass.gds").read_bytes())
    assert "<top-cell>lvs_demo_Fnone</top-cell>" in _zarvo.lvs(copy, schematic("lvs_pass"), format="lyrdb")


def test_lyrdb_boxes_every_instance_missing_from_the_schematic(tmp_path):
    # An array of a 13-port cell, one element under another component: each
    # instance error is boxed around its own ports, as the report has always
    # drawn them (the expected file is an earlier release's output).
    layout = array_gds(tmp_path / "ports.gds", DATA / "many_ports.gds", "many_ports", 3, 2)
    netlists = {"TOP": {"instances": {"many_ports_0_0<1.1>": {"component": "mmi1x2"}}}}
    text = _zarvo.lvs(layout, json.dumps(netlists), format="lyrdb")
    assert text.count("<category>LVS.instance.missing_in_schematic</category>") == 5
    assert text.count("<category>LVS.instance.component_mismatch</category>") == 1
    assert text == (DATA.parent / "rdb" / "many_ports_array.lyrdb").read_text()


def test_lyrdb_opens_in_klayout_with_its_markers_in_the_layout_top_cell(tmp_path):
    kdb = pytest.importorskip("klayout.db")  # binds the geometry types the values return
    rdb = pytest.importorskip("klayout.rdb")
    gds = DATA / "lvs_fail_moved.gds"
    text = _zarvo.lvs(str(gds), schematic("lvs_fail_moved"), format="lyrdb")
    # Our own reader takes the report back item by item.
    assert text.count("<item>") == 3
    assert _zarvo.include_from_rdb(text, ["LVS.open"]).count("<item>") == 2
    path = tmp_path / "report.lyrdb"
    path.write_text(text)
    db = rdb.ReportDatabase("")
    db.load(str(path))
    layout = kdb.Layout()
    layout.read(str(gds))
    top = layout.top_cell()
    assert top.name == "lvs_demo_Fmoved"
    assert db.description == "LVS Results"
    assert db.top_cell_name == top.name
    paths = {c.path() for c in db.each_category()}
    assert "LVS" in paths
    found = {}
    # Every item sits in the layout's top cell (the marker browser finds it
    # there), and its markers lie on the layout.
    area = top.dbbox().enlarged(1.0)
    for item in db.each_item():
        assert db.cell_by_id(item.cell_id()).name() == top.name
        category = db.category_by_id(item.category_id()).path()
        values = [v for v in item.each_value()]
        found.setdefault(category, []).append(values)
        for v in values[1:]:
            shape = v.box() if v.is_box() else v.edge() if v.is_edge() else None
            assert shape is not None and area.contains(shape.bbox().p1) and area.contains(shape.bbox().p2)
    assert sorted(found) == ["LVS.net.missing_in_layout", "LVS.open"]
    net_values = found["LVS.net.missing_in_layout"][0]
    assert net_values[0].string() == "Net s_top,o1 <-> split,o2 in schematic but not in layout"
    assert net_values[1].is_edge()
    assert len(found["LVS.open"]) == 2
    open_box = found["LVS.open"][0][1]
    assert open_box.is_box()
    assert open_box.box().width() == pytest.approx(0.5)  # the waveguide width
    # Each open port's box is centred on a waveguide end of the layout.
    boxes = sorted((b[1].box().center().x, b[1].box().center().y) for b in found["LVS.open"])
    shapes = kdb.Region(top.begin_shapes_rec(layout.layer(1, 0)))
    for x, y in boxes:
        probe = kdb.Region(kdb.Box(kdb.Point(round(x / layout.dbu) - 1, round(y / layout.dbu) - 1),
                                   kdb.Point(round(x / layout.dbu) + 1, round(y / layout.dbu) + 1)))
        assert not (shapes & probe).is_empty(), (x, y)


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


def test_two_top_cells_are_compared_only_as_named(no_config):
    # A good chip and a faulty one in one file, the good one first: neither
    # is compared unless named, and each named one is what is compared.
    layout = str(DATA / "two_tops.gds")
    netlist = schematic("two_tops")
    words = '2 top cells (cells no other cell places), "lvs_demo_Fnone", "lvs_demo_Fmoved": name the one'
    for call in (_zarvo.lvs, _zarvo.lvs_ok):
        with pytest.raises(ValueError, match=f"^GDS file error: .*two_tops.gds has {re.escape(words)}"):
            call(layout, netlist)
    with pytest.raises(ValueError, match="and the top cell 'lvs_demo' names none of them or more than one"):
        _zarvo.lvs(layout, netlist, top_cell="lvs_demo")
    circuit = json.loads(netlist)["lvs_demo"]
    for cell, ok in (("lvs_demo_Fnone", True), ("lvs_demo_Fmoved", False)):
        named = json.dumps({cell: circuit})
        assert json.loads(_zarvo.lvs(layout, named, format="json", top_cell=cell))["ok"] is ok
        (no_config / "zarvo.toml").write_text(f'top-cell = "{cell}"\n')
        assert _zarvo.lvs_ok(layout, named) is ok
    (no_config / "zarvo.toml").unlink()
    moved = json.loads(_zarvo.lvs(layout, json.dumps({"lvs_demo_Fmoved": circuit}), format="json",
                                  top_cell="lvs_demo_Fmoved"))
    assert moved["net_errors"] == [{"error_type": "missing_in_layout", "ports": ["s_top,o1", "split,o2"]}]
    # Extraction has no way to choose.
    with pytest.raises(ValueError, match=f"^GDS file error: the layout has {re.escape(words[:words.index(': ')])}"
                                         ": there must be one$"):
        _zarvo.extract_netlist(layout)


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
    # Extraction alone flattens nothing and reads it (the references share a
    # name, and the second is named apart).
    assert _zarvo.extract_netlist(layout) == "instances:\n  c1_0_0: c1\n  c1_0_0#2: c1\n"


_MEASURED_RUN = """
import sys, _zarvo
layout, schematic, shorts, fmt = sys.argv[1:]
marker = "error_type: missing_in_" if fmt == "yaml" else "<category>LVS.instance.missing_in_"
try:
    text = _zarvo.lvs(layout, open(schematic).read(), format=fmt, short_layers=[(1, 0)] if shorts else None)
    print(text.count(marker))
except ValueError as error:
    print(error)
"""


def _run_within(cap, layout, schematic, cwd, shorts=False, fmt="yaml"):
    """An lvs call in a process of its own under an address-space limit of
    `cap` bytes, searching for shorts when asked, reporting as `fmt`: what it
    printed and its peak resident memory in bytes."""
    import resource

    out_path = cwd / "measured.out"
    with open(out_path, "w") as out:
        child = subprocess.Popen(
            [sys.executable, "-c", _MEASURED_RUN, str(layout), str(schematic), "shorts" if shorts else "", fmt],
            cwd=cwd, stdout=out,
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
        # One array of 2**levels elements, read whole (for shorts) or into cells.
        (22, "array", 'GDS file error: structure "c0": array reference to "c1" of 2048 x 2048 = 4194304 elements '
                      "takes the layout past the memory there is: its 4194304 instances would take about"),
        (22, "array, shorts", 'GDS file error: structure "c0": array reference to "c1" of 2048 x 2048'),
        (12, "array", "4096"),
        (12, "array, shorts", "4096"),
        # One array of 2**levels elements of a 13-port cell, every port open:
        # the ports are refused as they are counted, or once paired, when
        # each open one is drawn in a lyrdb report.
        (18, "ports", 'GDS file error: the 262144 instances of cell "TOP" placing 3407872 ports would take about'),
        (16, "open ports", 'GDS file error: the 851968 open ports of cell "TOP" would take about'),
        (8, "ports", "256"),
        (8, "open ports", "256"),
        # The same cell's copies all at one point: each electrical port meets
        # its every copy, a net per pair of them, refused once they pass the
        # memory there is; a few copies pair and run.
        # Many more would be compared billions of times: refused before any is.
        (14, "piled ports", 'GDS file error: the 212992 ports of cell "TOP" pile up so closely that matching them '
                            "would compare 3489660928 pairs of ports, more than the 200000000 a layout of that many "
                            "ports may ask for"),
        (4, "piled ports", "16"),
        # Copies of a square piled up at one point: every pair of them is a
        # short, refused at once when their records would pass the memory.
        (12, "piled, shorts", "GDS file error: the shapes on the layers checked for shorts overlap in as many as "
                              "8386560 pairs of owners, whose shorts would take about"),
        (4, "piled, shorts", "16"),
    ],
)
def test_flattening_is_bounded_by_the_memory_it_takes(tmp_path, levels, on, outcome):
    # Each cell places two of the next, or one array places them all: 2**levels
    # leaves from a few kilobytes, well below the instance bound, each costing
    # a kilobyte or more. Under a 1 GiB limit the deep ones are refused at
    # once; the shallow ones run.
    cap = 1 << 30
    cells = [(f"c{i}", [f"c{i + 1}", f"c{i + 1}"]) for i in range(levels)] + [(f"c{levels}", [])]
    if on.startswith("piled,"):
        side = 1 << (levels // 2)
        layout = piled_squares_gds(tmp_path / "piled.gds", side)
        netlists = {"t": {}}
    elif on.endswith("ports"):
        side = 1 << (levels // 2)
        pitch = (0, 0) if on.endswith("piled ports") else (20000, 130000)
        layout = array_gds(tmp_path / "ports.gds", DATA / "many_ports.gds", "many_ports", side, side, pitch)
        netlists = {"TOP": {}}
    elif on.startswith("array"):
        side = 1 << (levels // 2)
        layout = hierarchy_gds(tmp_path / "array.gds", [("c0", [("c1", side, side)]), ("c1", [])])
        netlists = {"c0": {}}
    elif on == "layout":
        layout = hierarchy_gds(tmp_path / "doubling.gds", cells, spacing=1000)
        netlists = {name: {} for name, _ in cells[:-1]}
    else:
        layout = hierarchy_gds(tmp_path / "top.gds", [("c0", [])])
        netlists = {name: {"instances": {f"i{k}": {"component": child} for k, child in enumerate(placed)}}
                    for name, placed in cells[:-1]}
    (tmp_path / "schematic.json").write_text(json.dumps(netlists))
    printed, peak = _run_within(cap, layout, tmp_path / "schematic.json", tmp_path, shorts=on.endswith("shorts"),
                                fmt="lyrdb" if on == "open ports" else "yaml")
    assert printed.startswith(outcome), printed
    assert printed == outcome or printed.endswith("there is")
    # Open ports are known once the ports are placed and paired, and piled
    # ports once some millions of pairs are found.
    # Piled shapes are refused once the pairs of their pieces are listed.
    assert peak < (300 << 20 if on in ("open ports", "piled, shorts") else 200 << 20 if on == "piled ports"
                   else 100 << 20)


def test_shorts_past_what_one_run_may_list_are_refused_at_once(tmp_path):
    # 258 bytes: 40 x 40 copies of a square at one point short every pair,
    # 1279200 shorts, which would take a minute and gigabytes to list
    # however much memory the machine has.
    layout = piled_squares_gds(tmp_path / "piled.gds", 40)
    (tmp_path / "schematic.json").write_text(json.dumps({"t": {}}))
    start = time.monotonic()
    printed, peak = _run_within(64 << 30, layout, tmp_path / "schematic.json", tmp_path, shorts=True)
    assert time.monotonic() - start < 20
    assert printed == ("GDS file error: the shapes on the layers checked for shorts overlap in as many as 1279200 "
                       "pairs of owners, whose shorts would take about 2.2 GB of memory, more than the 1.1 GB the "
                       "shorts of one run may take")
    assert peak < 300 << 20


_INTERRUPTED_RUNS = """
import json, sys, time, _zarvo
def resident():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) << 10 for line in status if line.startswith("VmRSS:"))
for _ in range(4):
    print("start", flush=True)
    try:
        _zarvo.lvs(sys.argv[1], json.dumps({"TOP": {}}), format="lyrdb")
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("stopped", time.monotonic(), resident(), flush=True)
"""


def test_ctrl_c_raises_keyboard_interrupt_at_once(tmp_path):
    # A run of some seconds, interrupted four times by SIGINT from outside
    # as a terminal sends it: each call raises KeyboardInterrupt soon after,
    # and what the calls took is given back each time.
    layout = array_gds(tmp_path / "ports.gds", DATA / "many_ports.gds", "many_ports", 256, 256)
    child = subprocess.Popen([sys.executable, "-c", _INTERRUPTED_RUNS, str(layout)], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    waits, resident = [], []
    try:
        for _ in range(4):
            assert child.stdout.readline() == "start\n"
            time.sleep(0.5)
            child.send_signal(signal.SIGINT)
            sent = time.monotonic()
            word, stopped, rss = child.stdout.readline().split()
            assert word == "stopped"
            waits.append(float(stopped) - sent)
            resident.append(int(rss))
        assert child.wait(timeout=30) == 0, child.stderr.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert max(waits) < 3, waits
    assert resident[-1] < resident[0] + (50 << 20), resident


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


FAULT_LAYOUT = str(DATA / "shorts_wg_fault.gds")
FLAT = {"instances": {"s": {"component": "straight"}}, "placements": {"s": {"x": 0, "y": 0}}, "ports": {},
        "nets": [{"p1": "s,o1", "p2": "s,o2"}]}

# Each row: the configuration file written in the current directory (or
# none), the arguments of lvs, the exception, and words of its message. With
# the fault of shorts_wg_fault.gds found on layer (1, 0) each setting asks for
# a check the run could not do as asked: none may pass.
WRONG_SETTINGS = [
    ("short-layers = [[1, 0]]\ntolerance = 1.5\n", {}, ValueError,
     ["invalid configuration file ", "zarvo.toml: line 2: 'tolerance' must be a whole number of nanometres",
      "got 1.5"]),
    ('use-pins = "no"\n', {}, ValueError, ["zarvo.toml: line 1: 'use-pins' must be true or false; got \"no\""]),
    ("short-layers = [1, 0]\n", {}, ValueError, ["'short-layers' must be an array of [layer, datatype] arrays"]),
    ('equivalent-ports = "automatic"\n', {}, ValueError, ["'equivalent-ports' must be \"auto\" or a table"]),
    ("short-layers = [[1, 0]\n", {}, ValueError, ["zarvo.toml: line 1, column", "not valid TOML"]),
    ("tolerance = -5\n", {}, ValueError, ["'tolerance'", "0 or more"]),
    ("short-layers = [[65536, 0]]\n", {}, ValueError, ["'short-layers'", "0 to 65535"]),
    ('top-cell = "nosuch"\n', {}, ValueError, ["Cell not found: top cell 'nosuch' is not among the schematic "
                                              "netlists (shorts_wg); top-cell is set to it in ", "zarvo.toml"]),
    ("short-layers = [[1, 0, 7]]\n", {}, ValueError, ["line 1: 'short-layers' must be an array of [layer, datatype]",
                                                     "got [[1, 0, 7]]"]),
    ("connected-layers = [[[1, 0], [2, 0], [3, 0]]]\n", {}, ValueError, ["line 1: 'connected-layers' must be"]),
    # A misspelt key would leave its check undone.
    ("short_layers = [[1, 0]]\n", {}, ValueError,
     ["invalid configuration file ", "zarvo.toml: line 1: unknown key 'short_layers' (did you mean 'short-layers'?)"]),
    ("tolerance = 1\nShort-Layers = [[1, 0]]\n", {}, ValueError,
     ["zarvo.toml: line 2: unknown key 'Short-Layers' (did you mean 'short-layers'?)"]),
    # Explicit arguments.
    (None, {"top_cell": "nosuch"}, ValueError, ["top cell 'nosuch' is not among the schematic netlists (shorts_wg)"]),
    # A file name for the netlists' text.
    (None, {"schematic_json": "shorts_wg.netlist.json"}, ValueError,
     ["Failed to parse schematic JSON: expected value at line 1 column 1; schematic_json is the netlists' JSON text, "
      "and 'shorts_wg.netlist.json' looks like a file name: pass json.dumps(component.get_netlist(recursive=True)), "
      "or the text of _zarvo.load_schematics([path]), which reads schematic files"]),
    (None, {"tolerance_nm": -5}, ValueError, ["tolerance_nm must be a whole number of nanometres, 0 or more; got -5"]),
    (None, {"short_layers": [(65536, 0)]}, ValueError,
     ["short_layers: layer (65536, 0) is not a GDS layer: layer numbers and datatypes run from 0 to 65535"]),
    (None, {"short_layers": [(2**31 - 1, 0)]}, ValueError, ["short_layers: layer (2147483647, 0) is not a GDS layer"]),
    (None, {"short_layers": [(1, 0), (1, -1)]}, ValueError, ["short_layers: layer (1, -1)"]),
    (None, {"connected_layers": [((-1, 0), (70000, 0))]}, ValueError, ["connected_layers: layer (-1, 0)"]),
    (None, {"connected_layers": [((47, 0), (70000, 0))]}, ValueError, ["connected_layers: layer (70000, 0)"]),
    # The flat get_netlist() dict, with and without nets.
    (None, {"schematic_json": json.dumps(FLAT)}, ValueError,
     ["Failed to parse schematic JSON: this is the flat form of one netlist (keys instances, placements, ports, "
      "nets), as gdsfactory's get_netlist() returns it; a map of named netlists is expected, as "
      "get_netlist(recursive=True) returns it"]),
    (None, {"schematic_json": json.dumps({k: v for k, v in FLAT.items() if k != "nets"})}, ValueError,
     ["Failed to parse schematic JSON: this is the flat form of one netlist (keys instances, placements, ports)"]),
]


@pytest.mark.parametrize("config, kwargs, error, words", WRONG_SETTINGS)
def test_a_wrong_setting_never_passes(no_config, config, kwargs, error, words):
    if config is not None:
        (no_config / "zarvo.toml").write_text(config)
    kwargs = {"schematic_json": schematic("shorts_wg"), **kwargs}
    calls = [lambda: _zarvo.lvs(FAULT_LAYOUT, **kwargs)]
    if set(kwargs) <= {"schematic_json", "tolerance_nm"}:
        calls.append(lambda: _zarvo.lvs_ok(FAULT_LAYOUT, **kwargs))
    for call in calls:
        with pytest.raises(error) as info:
            call()
        for w in words:
            assert w in str(info.value)


def test_what_the_run_cannot_do_as_asked_is_a_warning_naming_it(no_config):
    # Each row: the configuration files written, the lvs arguments, and the
    # warnings given, in order; the run goes on.
    fault, schematic_text = FAULT_LAYOUT, schematic("shorts_wg")
    flat_gds = hierarchy_gds(no_config / "flat.gds", [("lvs_demo", [])])
    rows = [
        ({"pyproject.toml": "[tool.Zarvo]\nshort-layers = [[1, 0]]\n"}, {},
         [f"{no_config / 'pyproject.toml'}: table [tool.Zarvo] is not read: zarvo's settings go in [tool.zarvo], "
          "in lower case"]),
        ({"zarvo.toml": "tolerance = 1\n", "pyproject.toml": "[tool.zarvo]\nshort-layers = [[1, 0]]\n"}, {},
         [f"{no_config / 'zarvo.toml'} is used, and the [tool.zarvo] table of {no_config / 'pyproject.toml'} beside "
          "it is not: the nearest configuration file is taken whole"]),
        ({}, {"short_layers": [(1, 1)], "connected_layers": [((1, 0), (2, 0))]},
         [f"{fault} draws no shapes on short layer (1, 1): no short can be found there",
          f"{fault} draws no shapes on layer (2, 0) of the connected layers (1, 0) and (2, 0): no short can be "
          "found across them"]),
        ({}, {"layout_path": str(flat_gds), "schematic_json": schematic("lvs_pass")},
         [f"{flat_gds} holds no kfactory port metadata (the $$$CONTEXT_INFO$$$ structure gdsfactory writes is missing "
          "or lists no ports): no connection could be extracted from it; write the layout with gdsfactory, which "
          "keeps its ports"]),
    ]
    for files, kwargs, expected in rows:
        for name in ("zarvo.toml", "pyproject.toml"):
            (no_config / name).unlink(missing_ok=True)
        for name, text in files.items():
            (no_config / name).write_text(text)
        args = {"layout_path": fault, "schematic_json": schematic_text, **kwargs}
        with pytest.warns(UserWarning) as caught:
            _zarvo.lvs(**args)
        assert [str(w.message) for w in caught] == expected
        assert caught[0].filename == __file__  # said at the caller's line
    # A filter that makes warnings errors stops the run with it.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="draws no shapes on short layer"):
            _zarvo.lvs(fault, schematic_text, short_layers=[(1, 1)])


def test_a_bad_configuration_never_falls_back_to_another_file(no_config):
    (no_config / "zarvo.toml").write_text("short-layers = [[1, 0]]\n")
    sub = no_config / "sub"
    sub.mkdir()
    (sub / "pyproject.toml").write_text('[tool.zarvo]\nuse-pins = "no"\n')
    os.chdir(sub)
    with pytest.raises(ValueError, match=f"^invalid configuration file {sub / 'pyproject.toml'}: line 2: 'use-pins'"):
        _zarvo.lvs_ok(FAULT_LAYOUT, schematic("shorts_wg"))
    # Mended, it is the one used; and an explicit tolerance_nm=1 wins over a configured one.
    (sub / "pyproject.toml").write_text("[tool.zarvo]\nshort-layers = [[1, 0]]\ntolerance = 1000\n")
    assert _zarvo.lvs_ok(FAULT_LAYOUT, schematic("shorts_wg")) is False
    moved = str(DATA / "lvs_fail_moved.gds")
    assert _zarvo.lvs_ok(moved, schematic("lvs_fail_moved")) is True
    assert _zarvo.lvs_ok(moved, schematic("lvs_fail_moved"), tolerance_nm=1) is False
