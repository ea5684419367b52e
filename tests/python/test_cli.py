"""The installed `zarvo` command, run as a subprocess, and `_zarvo.cli`."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import sysconfig
import textwrap
import time
from xml.etree import ElementTree
from pathlib import Path

import pytest

from gds_records import array_gds, hierarchy_gds

DATA = Path(__file__).resolve().parents[1] / "data" / "gf"

VERDICT = re.compile(
    r"LVS FAILED: (\d+) error\(s\) \((\d+) instance, (\d+) net, (\d+) port, (\d+) open, (\d+) short\)\n"
)


def _find_script():
    for folder in (sysconfig.get_path("scripts"), os.path.dirname(sys.executable)):
        candidate = Path(folder) / "zarvo"
        if candidate.is_file():
            return str(candidate)
    found = shutil.which("zarvo")
    if found is None:
        raise RuntimeError("the zarvo console script is not installed")
    return found


ZARVO = _find_script()


def zarvo(*args, cwd):
    done = subprocess.run([ZARVO, *map(str, args)], cwd=cwd, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def python(code, cwd):
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], cwd=cwd, capture_output=True, timeout=120
    )
    return done.returncode, done.stdout.decode(), done.stderr.decode()


# ---------------------------------------------------------------------------
# Parsing, help and version


def test_nothing_after_the_program_name_shows_help_on_stderr(tmp_path):
    status, out, err = zarvo(cwd=tmp_path)
    assert status == 2
    assert out == ""
    assert err.startswith("Zarvo - A simple LVS tool for GDSFactory\n")
    for name in ("extract", "convert", "extract-ports", "simplify", "lvs", "help", "--version"):
        assert name in err


@pytest.mark.parametrize(
    "args, first_line",
    [
        (["--help"], "Zarvo - A simple LVS tool for GDSFactory"),
        (["help"], "Zarvo - A simple LVS tool for GDSFactory"),
        (["lvs", "--help"], "Run LVS comparison between schematic and layout"),
        (["help", "simplify"], "Simplify a netlist by removing 2-port routing instances"),
        (["extract", "-h"], "Extract netlist from a GDS file"),
    ],
)
def test_help_goes_to_stdout_with_status_zero(tmp_path, args, first_line):
    status, out, err = zarvo(*args, cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out.splitlines()[0] == first_line


def test_help_shows_the_declared_texts(tmp_path):
    _, out, _ = zarvo("lvs", "--help", cwd=tmp_path)
    assert "<auto | COMPONENT:PORT1,PORT2,...>" in out
    assert "geometry \u2014 requires --short-layer or --connected-layers" in out
    assert "--short-layer <LAYER,DTYPE>" in out
    assert "[default: lyrdb]" in out and "[default: 1]" in out
    _, out, _ = zarvo("simplify", "--help", cwd=tmp_path)
    assert "Auto-detect from input format (default)" in out
    assert "--remove-twoports <FILTER>" in out


@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_version(tmp_path, flag):
    status, out, err = zarvo(flag, cwd=tmp_path)
    assert (status, err) == (0, "")
    assert "0.2.1" in out


@pytest.mark.parametrize(
    "args",
    [
        ["frobnicate"],
        ["extract"],
        ["extract", "a.gds", "--version"],
        ["extract", "a.gds", "b.gds"],
        ["extract", "a.gds", "--bogus"],
        ["extract", "a.gds", "-f", "YAML"],
        ["extract", "a.gds", "-t", "1.5"],
        ["extract", "a.gds", "-t", "x"],
        ["extract", "a.gds", "-f", "json", "-f", "yaml"],
        ["lvs", "chip.gds"],
        ["lvs", "chip.gds", "s.yml", "-f", "txt"],
        ["lvs", "chip.gds", "s.yml", "--no-use-pins=true"],
        ["simplify", "in.yml"],
        ["simplify", "in.yml", "--remove-twoports", "all", "--output-format", "GF"],
        ["simplify", "in.yml", "--remove-twoports", "all", "--flatten", "--flatten"],
        ["help", "frobnicate"],
    ],
)
def test_parse_errors_exit_two(tmp_path, args):
    status, out, err = zarvo(*args, cwd=tmp_path)
    assert status == 2, err
    assert out == ""
    assert "Usage: zarvo" in err
    assert "Error: " not in err  # the parser's own message, not a run failure


# ---------------------------------------------------------------------------
# Output


def test_extract_writes_stdout_or_the_output_file(tmp_path):
    status, out, err = zarvo("extract", DATA / "lvs_pass.gds", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out.endswith("\n\n")  # the YAML's own newline, then one more
    assert out.startswith("instances:\n")

    status, out2, err = zarvo("extract", DATA / "lvs_pass.gds", "--output", "out.yml", cwd=tmp_path)
    assert (status, out2) == (0, "")
    assert err == "Wrote netlist to out.yml\n"
    assert (tmp_path / "out.yml").read_text() == out[:-1]

    status, out, err = zarvo("extract", DATA / "lvs_pass.gds", "-f", "json", cwd=tmp_path)
    assert (status, err) == (0, "")
    netlist = json.loads(out)
    expected = json.loads((DATA / "lvs_pass.connections.json").read_text())
    assert netlist["instances"] == expected["instances"]
    assert netlist["ports"] == expected["ports"]


@pytest.mark.parametrize(
    "args, label",
    [
        (["convert", DATA / "lvs_pass.pic.yml"], "converted netlist"),
        (["extract-ports", DATA / "lvs_pass.gds"], "component ports"),
        (["simplify", DATA / "lvs_pass.pic.yml", "--remove-twoports", "all"], "simplified netlist"),
        (["lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml"], "LVS report"),
    ],
)
def test_output_labels(tmp_path, args, label):
    status, out, err = zarvo(*args, "-o", "result.txt", cwd=tmp_path)
    assert status == 0, err
    assert out == ""
    assert err.splitlines()[0] == f"Wrote {label} to result.txt"
    assert (tmp_path / "result.txt").stat().st_size > 0


@pytest.mark.parametrize(
    "args",
    [
        ["extract", DATA / "lvs_pass.gds"],
        ["lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml"],
        ["lvs", DATA / "lvs_fail_moved.gds", DATA / "lvs_fail_moved.pic.yml"],
    ],
)
def test_output_in_a_missing_directory_fails_without_verdict(tmp_path, args):
    status, out, err = zarvo(*args, "-o", tmp_path / "missing" / "out.txt", cwd=tmp_path)
    assert status == 1
    assert out == ""
    assert err.startswith("Error: ") and "No such file or directory" in err
    assert err.count("\n") == 1
    assert "LVS" not in err
    assert not (tmp_path / "missing").exists()


def test_output_file_is_never_written_through_a_planted_link(tmp_path):
    # Someone with write access to the folder links the names a temporary
    # file could take to a file of the user's.
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    code = f"""
        import os, _zarvo
        for suffix in (f".zarvo-tmp-{{os.getpid()}}", ".tmp", "~"):
            os.symlink("victim.txt", "out.yml" + suffix)
        _zarvo.cli(["zarvo", "extract", {str(DATA / "lvs_pass.gds")!r}, "-o", "out.yml"])
    """
    status, out, err = python(code, cwd=tmp_path)
    assert (status, out, err) == (0, "", "Wrote netlist to out.yml\n")
    assert victim.read_text() == "precious\n"
    assert (tmp_path / "out.yml").read_text().startswith("instances:\n")


def _fifo_link(tmp_path):
    # A FIFO someone reads, linked at the output name; its read end is opened
    # without blocking so that a write through it would land there.
    os.mkfifo(tmp_path / "fifo")
    reader = os.open(tmp_path / "fifo", os.O_RDONLY | os.O_NONBLOCK)
    os.symlink("fifo", tmp_path / "out.yml")
    return reader


def _private_file(tmp_path):
    (tmp_path / "out.yml").write_text("an older report\n")
    os.chmod(tmp_path / "out.yml", 0o600)


@pytest.mark.parametrize(
    "plant, mode",
    [(_fifo_link, None), (_private_file, 0o600), (lambda tmp_path: None, None)],
    ids=["planted FIFO link", "private file", "new file"],
)
def test_output_file_replaces_what_is_there(tmp_path, plant, mode):
    reader = plant(tmp_path)
    status, out, err = zarvo("extract", DATA / "lvs_pass.gds", "-o", "out.yml", cwd=tmp_path)
    assert (status, out, err) == (0, "", "Wrote netlist to out.yml\n")
    target = tmp_path / "out.yml"
    assert not target.is_symlink() and target.read_text().startswith("instances:\n")
    if mode is not None:
        assert target.stat().st_mode & 0o7777 == mode
    if reader is not None:
        try:
            assert os.read(reader, 100) == b""
        except BlockingIOError:
            pass
        finally:
            os.close(reader)


def _copy(tmp_path, name):
    shutil.copy(DATA / name, tmp_path / name)
    return name


# Each row: the command (its files copied into the folder it runs in) and
# how -o names one of its inputs. The input is refused as the output before
# anything is read (a missing file after it is not even looked for).
OUTPUT_IS_AN_INPUT = [
    (["lvs", "lvs_pass.gds", "lvs_pass.pic.yml", "missing.pic.yml"], "lvs_pass.gds", "lvs_pass.gds"),
    (["lvs", "lvs_pass.gds", "lvs_pass.pic.yml", "missing.pic.yml"], "lvs_pass.pic.yml", "./lvs_pass.pic.yml"),
    (["lvs", "lvs_pass.gds", "lvs_demo:lvs_pass.pic.yml"], "lvs_pass.pic.yml", "lvs_pass.pic.yml"),
    (["lvs", "lvs_pass.gds", "lvs_pass.pic.yml"], "lvs_pass.gds", "hard link"),
    (["lvs", "lvs_pass.gds", "lvs_pass.pic.yml"], "lvs_pass.gds", "symbolic link"),
    (["lvs", "link.gds", "lvs_pass.pic.yml"], "lvs_pass.gds", "linked input"),
    (["extract", "lvs_pass.gds"], "lvs_pass.gds", "sub/../lvs_pass.gds"),
    (["extract-ports", "lvs_pass.gds"], "lvs_pass.gds", "lvs_pass.gds"),
    (["convert", "lvs_pass.pic.yml"], "lvs_pass.pic.yml", "lvs_pass.pic.yml"),
    (["simplify", "lvs_pass.pic.yml", "--remove-twoports", "all"], "lvs_pass.pic.yml", "symbolic link"),
]


@pytest.mark.parametrize("args, victim, output", OUTPUT_IS_AN_INPUT)
def test_output_naming_an_input_is_refused(tmp_path, args, victim, output):
    for name in ("lvs_pass.gds", "lvs_pass.pic.yml"):
        _copy(tmp_path, name)
    (tmp_path / "sub").mkdir()
    before = (tmp_path / victim).read_bytes()
    if output == "hard link":
        os.link(tmp_path / victim, tmp_path / "out.txt")
        output = "out.txt"
    elif output == "symbolic link":
        os.symlink(victim, tmp_path / "out.txt")
        output = "out.txt"
    elif output == "linked input":
        os.symlink(victim, tmp_path / "link.gds")
        output = victim
    status, out, err = zarvo(*args, "-o", output, cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err.startswith(f"Error: cannot write {output}: it is an input of this command"), err
    assert err.endswith(", which the output would overwrite; name another file\n"), err
    assert (tmp_path / victim).read_bytes() == before
    assert not [p for p in tmp_path.iterdir() if "zarvo-tmp" in p.name]


def test_output_naming_the_configuration_is_refused(tmp_path):
    (tmp_path / "zarvo.toml").write_text("tolerance = 1\n")
    status, out, err = zarvo("lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml", "-o", "zarvo.toml",
                             cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err.startswith("Error: cannot write zarvo.toml: it is an input of this command (the same file as "), err
    assert (tmp_path / "zarvo.toml").read_text() == "tolerance = 1\n"


@pytest.mark.parametrize("output", [".", "..", "sub", "sub/"])
def test_output_naming_a_directory_is_refused_at_once(tmp_path, output):
    (tmp_path / "sub").mkdir()
    # The schematic is missing: the output is refused before it is looked for.
    status, out, err = zarvo("lvs", DATA / "lvs_pass.gds", "missing.pic.yml", "-o", output, cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err == (f"Error: cannot write {output}: it is a directory; name a file to write to, or '-' for "
                   "standard output\n")


def test_output_dash_is_standard_output(tmp_path):
    for args in (["extract", DATA / "lvs_pass.gds"], ["lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml",
                                                     "-f", "yaml"]):
        plain = zarvo(*args, cwd=tmp_path)
        assert zarvo(*args, "-o", "-", cwd=tmp_path) == plain
        assert plain[1].startswith(("instances:", "ok: true"))
    assert list(tmp_path.iterdir()) == []
    # A file of that name is ./-.
    status, _, err = zarvo("extract", DATA / "lvs_pass.gds", "-o", "./-", cwd=tmp_path)
    assert (status, err) == (0, "Wrote netlist to ./-\n")
    assert (tmp_path / "-").read_text().startswith("instances:")


def test_output_to_the_own_standard_output_is_written_in_place(tmp_path):
    status, out, err = zarvo("extract", DATA / "lvs_pass.gds", "-o", "/dev/stdout", cwd=tmp_path)
    assert (status, err) == (0, "Wrote netlist to /dev/stdout\n")
    assert out.startswith("instances:\n")


def test_failing_step_prints_error(tmp_path):
    status, out, err = zarvo("extract", tmp_path / "absent.gds", cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err.startswith("Error: GDS file error: ")
    # A file of two top cells holds two circuits: extract has none to choose.
    status, out, err = zarvo("extract", DATA / "two_tops.gds", cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err == ('Error: GDS file error: the layout has 2 top cells (cells no other cell places), '
                   '"lvs_demo_Fnone", "lvs_demo_Fmoved": there must be one\n')
    status, out, err = zarvo("simplify", tmp_path / "absent.yml", "--remove-twoports", "all", cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err == f"Error: cannot read {tmp_path / 'absent.yml'}: No such file or directory (os error 2)\n"


def test_argument_that_is_not_utf8_is_an_error(tmp_path):
    done = subprocess.run([ZARVO, "extract", b"bad\xff.gds"], cwd=tmp_path, capture_output=True, timeout=120)
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode() == "Error: argument is not valid UTF-8: bad\ufffd.gds\n"


# ---------------------------------------------------------------------------
# lvs


def test_lvs_pass(tmp_path):
    status, out, err = zarvo("lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml", cwd=tmp_path)
    assert status == 0
    assert err == "LVS PASSED\n"
    assert out.lstrip().startswith("<?xml")
    assert "<name>lvs_demo_Fnone</name>" in out  # the report's cell is the layout's top cell

    status, out, err = zarvo("lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml", "-f", "yaml", cwd=tmp_path)
    assert (status, err) == (0, "LVS PASSED\n")
    assert out.startswith("ok: true\n")


@pytest.mark.parametrize("fixture", ["lvs_fail_moved", "lvs_fail_missing"])
def test_lvs_failure_reports_then_ends_with_status_one(tmp_path, fixture):
    gds, schematic = DATA / f"{fixture}.gds", DATA / f"{fixture}.pic.yml"
    status, out, err = zarvo("lvs", gds, schematic, "-f", "json", cwd=tmp_path)
    assert status == 1
    report = json.loads(out)
    assert report["ok"] is False
    match = VERDICT.fullmatch(err)
    assert match, err
    counts = [int(n) for n in match.groups()]
    assert counts[0] == sum(counts[1:]) == report["error_count"] > 0
    keys = ["instance_errors", "net_errors", "port_errors", "open_errors", "short_errors"]
    assert counts[1:] == [len(report.get(k, [])) for k in keys]

    status, out, err = zarvo("lvs", gds, schematic, "-o", "r.lyrdb", cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err.startswith("Wrote LVS report to r.lyrdb\nLVS FAILED: ")
    assert (tmp_path / "r.lyrdb").read_text().lstrip().startswith("<?xml")


@pytest.mark.parametrize("fixture", ["mzi", "hier_three_moved", "shorts_wg_fault"])
def test_lvs_of_a_json_schematic_file_reports_what_its_text_does(tmp_path, fixture):
    gds, netlist = DATA / f"{fixture}.gds", DATA / f"{fixture}.netlist.json"
    for fmt in ("yaml", "lyrdb"):
        status, out, err = zarvo("lvs", gds, netlist, "--short-layer", "1,0", "-f", fmt, cwd=tmp_path)
        assert status in (0, 1) and not err.startswith("Error"), err
        code = f"""
            import _zarvo
            print(_zarvo.lvs({str(gds)!r}, open({str(netlist)!r}).read(), format={fmt!r}, short_layers=[(1, 0)]))
        """
        assert python(code, tmp_path)[1] == out


@pytest.mark.parametrize(
    "config_file, text",
    [
        ("zarvo.toml", "tolerance = 1200\n"),
        ("pyproject.toml", "[project]\nname = 'chip'\n\n[tool.zarvo]\ntolerance = 1200\n"),
    ],
)
def test_a_given_tolerance_wins_over_the_configured_one(tmp_path, config_file, text):
    # s_top is 1 um off: only a tolerance of at least 1000 nm joins it.
    (tmp_path / config_file).write_text(text)
    args = ["lvs", DATA / "lvs_fail_moved.gds", DATA / "lvs_fail_moved.pic.yml", "-f", "yaml"]
    assert zarvo(*args, cwd=tmp_path)[::2] == (0, "LVS PASSED\n")
    # A given -t 1 is asked for, though it equals the default.
    assert zarvo(*args, "-t", "1", cwd=tmp_path)[0] == 1
    assert zarvo(*args, "--tolerance", "2", cwd=tmp_path)[0] == 1
    # Without the configuration the default tolerance leaves it open.
    (tmp_path / config_file).unlink()
    assert zarvo(*args, cwd=tmp_path)[0] == 1
    assert zarvo(*args, "-t", "1200", cwd=tmp_path)[::2] == (0, "LVS PASSED\n")


def test_given_short_layers_replace_the_configured_ones(tmp_path):
    (tmp_path / "zarvo.toml").write_text("short-layers = [[1, 0]]\n")
    args = ["lvs", DATA / "shorts_wg_fault.gds", DATA / "shorts_wg_fault.pic.yml", "-f", "yaml"]
    # The configured layer finds the two waveguides moved onto each other...
    status, out, err = zarvo(*args, cwd=tmp_path)
    assert status == 1
    assert err == "LVS FAILED: 2 error(s) (0 instance, 1 net, 0 port, 0 open, 1 short)\n"
    assert "short_errors:" in out
    # ...unless the command line names other layers (on which this layout draws nothing).
    status, _, err = zarvo(*args, "--short-layer", "49,0", cwd=tmp_path)
    assert (status, err) == (0, f"Warning: {args[1]} draws no shapes on short layer (49, 0): no short can be found "
                                "there\nLVS PASSED\n")


def lvs_in(tmp_path, files, args):
    """lvs run in tmp_path/chip after writing `files` (paths below tmp_path)."""
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    cwd = tmp_path / "chip"
    cwd.mkdir(exist_ok=True)
    return zarvo("lvs", *args, cwd=cwd), cwd


FAULT = [DATA / "shorts_wg_fault.gds", DATA / "shorts_wg.pic.yml", "-f", "yaml"]
BAD_LAYER = "expected 'layer,datatype', two whole numbers from 0 to 65535, e.g. '1,0'"
FLAT = json.dumps({"instances": {"s": {"component": "straight"}}, "placements": {}, "ports": {},
                   "nets": [{"p1": "s,o1", "p2": "s,o2"}]})

# Each row: the files written (paths below tmp_path; the run is in
# tmp_path/chip), the lvs arguments, words standard error holds, and the
# status. Each setting asks for a check the run could not do as asked: with
# the fault in shorts_wg_fault.gds found on layer 1/0, none may pass.
WRONG_SETTINGS = [
    # A configuration file found that cannot be used names the file and the
    # key, and no other file stands in for it.
    ({"chip/zarvo.toml": "short-layers = [[1, 0]]\ntolerance = 1.5\n"}, FAULT,
     ["Error: invalid configuration file ", "/chip/zarvo.toml: line 2: 'tolerance' must be a whole number of "
      "nanometres, 0 or more", "got 1.5"], 1),
    ({"chip/zarvo.toml": 'use-pins = "no"\n', "zarvo.toml": "short-layers = [[1, 0]]\n"}, FAULT,
     ["/chip/zarvo.toml: line 1: 'use-pins' must be true or false; got \"no\""], 1),
    ({"chip/zarvo.toml": "short-layers = [1, 0]\n"}, FAULT,
     ["'short-layers' must be an array of [layer, datatype] arrays", "got [1, 0]"], 1),
    ({"chip/zarvo.toml": 'equivalent-ports = "automatic"\n'}, FAULT,
     ["'equivalent-ports' must be \"auto\" or a table", "got \"automatic\""], 1),
    ({"chip/zarvo.toml": "short-layers = [[1, 0]\n"}, FAULT, ["/chip/zarvo.toml: line 1, column", "not valid TOML"], 1),
    ({"chip/pyproject.toml": '[project]\nname = "x"\n[tool.zarvo]\nuse-pins = "no"\n'}, FAULT,
     ["/chip/pyproject.toml: line 4: 'use-pins'"], 1),
    ({"chip/pyproject.toml": "[tool.zarvo\n", "zarvo.toml": "short-layers = [[1, 0]]\n"}, FAULT,
     ["/chip/pyproject.toml", "not valid TOML"], 1),
    ({"chip/zarvo.toml": "tolerance = -5\n"}, FAULT, ["'tolerance'", "0 or more", "got -5"], 1),
    ({"chip/zarvo.toml": "short-layers = [[70000, 0]]\n"}, FAULT, ["'short-layers'", "0 to 65535"], 1),
    ({"chip/zarvo.toml": "connected-layers = [[[-1, 0], [70000, 0]]]\n"}, FAULT, ["'connected-layers'"], 1),
    ({"chip/zarvo.toml": 'top-cell = "nosuch"\n'}, FAULT,
     ["Error: Cell not found: top cell 'nosuch' is not among the schematic netlists (shorts_wg); top-cell is set "
      "to it in ", "/chip/zarvo.toml\n"], 1),
    ({"chip/zarvo.toml": "short-layers = [[1, 0, 7]]\n"}, FAULT,
     ["/chip/zarvo.toml: line 1: 'short-layers' must be an array of [layer, datatype]", "got [[1, 0, 7]]"], 1),
    ({"chip/zarvo.toml": "connected-layers = [[[1, 0], [2, 0], [3, 0]]]\n"}, FAULT,
     ["/chip/zarvo.toml: line 1: 'connected-layers' must be an array of layer pairs"], 1),
    # A key zarvo does not know is an error naming its file and the setting it
    # resembles: misspelt, a check would be left undone.
    ({"chip/zarvo.toml": 'top_cell = "x"\nshort-layers = [[1, 0]]\n'}, FAULT,
     ["Error: invalid configuration file ", "/chip/zarvo.toml: line 1: unknown key 'top_cell' (did you mean "
      "'top-cell'?)"], 1),
    ({"chip/zarvo.toml": "short_layers = [[1, 0]]\n"}, FAULT,
     ["/chip/zarvo.toml: line 1: unknown key 'short_layers' (did you mean 'short-layers'?)"], 1),
    ({"chip/zarvo.toml": "Short-Layers = [[1, 0]]\n"}, FAULT,
     ["/chip/zarvo.toml: line 1: unknown key 'Short-Layers' (did you mean 'short-layers'?)"], 1),
    ({"chip/pyproject.toml": "[tool.zarvo]\nshort-layer = [[1, 0]]\n"}, FAULT,
     ["/chip/pyproject.toml: line 2: unknown key 'short-layer' in [tool.zarvo] (did you mean 'short-layers'?)"], 1),
    # Option values that would be skipped are usage errors.
    ({}, [*FAULT, "--short-layer", "1/0"], [f"error: --short-layer: invalid value '1/0': {BAD_LAYER}", "Usage:"], 2),
    ({}, [*FAULT, "--short-layer", "a,b"], [f"--short-layer: invalid value 'a,b': {BAD_LAYER}"], 2),
    ({}, [*FAULT, "--short-layer", "1,0,0"], [f"--short-layer: invalid value '1,0,0': {BAD_LAYER}"], 2),
    ({}, [*FAULT, "--short-layer", "99999999999,0"], ["--short-layer: invalid value '99999999999,0'"], 2),
    ({}, [*FAULT, "--short-layer", "70000,0"], ["--short-layer: invalid value '70000,0'"], 2),
    ({}, [*FAULT, "--connected-layers", "1,0:2"],
     ["--connected-layers: invalid value '1,0:2': expected 'layer1,datatype1:layer2,datatype2'"], 2),
    ({}, [*FAULT, "--equivalent-ports", "pad"],
     ["--equivalent-ports: invalid value 'pad': expected 'auto' or 'COMPONENT:PORT1,PORT2,...'"], 2),
    ({}, [*FAULT, "--equivalent-ports", "AUTO"], ["--equivalent-ports: invalid value 'AUTO'"], 2),
    ({}, [*FAULT, "--equivalent-ports", ":e1,e2"],
     ["--equivalent-ports: invalid value ':e1,e2': expected 'auto' or 'COMPONENT:PORT1,PORT2,...' naming a component "
      "and at least two ports"], 2),
    ({}, [*FAULT, "--equivalent-ports", "pad:e1,,e2"], ["--equivalent-ports: invalid value 'pad:e1,,e2'"], 2),
    ({}, [*FAULT, "--equivalent-ports", "pad:,"], ["--equivalent-ports: invalid value 'pad:,'"], 2),
    ({}, [*FAULT, "--equivalent-ports", "pad:e1,"], ["--equivalent-ports: invalid value 'pad:e1,'"], 2),
    ({}, [*FAULT, "-t", "-5"],
     ["--tolerance: invalid value '-5': expected a whole number of nanometres, 0 or more"], 2),
    ({}, [*FAULT, "--top-cell", "nosuch"], ["top cell 'nosuch' is not among the schematic netlists (shorts_wg)"], 1),
    # Two chips in one file, the faulty one second: neither is compared
    # unless named, nor named by the component both are.
    ({}, [DATA / "two_tops.gds", DATA / "two_tops.pic.yml"],
     ["Error: GDS file error: ", 'two_tops.gds has 2 top cells (cells no other cell places), "lvs_demo_Fnone", '
      '"lvs_demo_Fmoved": name the one to compare', "(--top-cell, top_cell= or top-cell in the configuration)"], 1),
    ({"chip/zarvo.toml": 'top-cell = "lvs_demo"\n'}, [DATA / "two_tops.gds", f"lvs_demo:{DATA / 'two_tops.pic.yml'}"],
     ["and the top cell 'lvs_demo' names none of them or more than one"], 1),
    # Messages name the file they could not read or write.
    ({}, [DATA / "lvs_pass.gds", "nope.pic.yml"],
     ["Error: IO error: cannot read nope.pic.yml: No such file or directory"], 1),
    ({}, [DATA / "lvs_pass.gds", DATA / "lvs_pass.gds"],
     [f"Error: IO error: cannot read {DATA / 'lvs_pass.gds'}: not UTF-8 text"], 1),
    ({}, [DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml", "-o", "nodir/r.lyrdb"],
     ["Error: cannot write nodir/r.lyrdb: No such file or directory"], 1),
    # The flat get_netlist() dict saved as a file, with and without nets.
    ({"chip/flat.json": FLAT}, [DATA / "lvs_pass.gds", "flat.json"],
     ["flat.json: this is the flat form of one netlist (keys instances, placements, ports, nets)",
      "get_netlist(recursive=True)"], 1),
    ({"chip/flat.json": json.dumps({**json.loads(FLAT), "nets": []})}, [DATA / "lvs_pass.gds", "flat.json"],
     ["flat.json: this is the flat form of one netlist"], 1),
]


@pytest.mark.parametrize("files, args, words, status", WRONG_SETTINGS)
def test_a_wrong_setting_never_ends_in_lvs_passed(tmp_path, files, args, words, status):
    (code, out, err), cwd = lvs_in(tmp_path, files, args)
    assert code == status, err
    assert "LVS PASSED" not in err
    for w in words:
        assert w in err, err
    if code == 2:
        assert out == ""
    assert not (cwd / "nodir").exists()


def test_what_the_run_cannot_do_as_asked_is_a_warning_naming_it(tmp_path):
    # Each row: the files written (the run is in tmp_path/chip), the lvs
    # arguments, and the warning lines standard error begins with; the run
    # goes on to its verdict.
    flat = hierarchy_gds(tmp_path / "flat.gds", [("lvs_demo", [])])
    chip = tmp_path / "chip"
    rows = [
        ({"chip/pyproject.toml": "[tool.Zarvo]\nshort-layers = [[1, 0]]\n"}, FAULT,
         [f"Warning: {chip / 'pyproject.toml'}: table [tool.Zarvo] is not read: zarvo's settings go in "
          "[tool.zarvo], in lower case"]),
        ({"chip/zarvo.toml": "tolerance = 1\n", "chip/pyproject.toml": "[tool.zarvo]\nshort-layers = [[1, 0]]\n"},
         FAULT, [f"Warning: {chip / 'zarvo.toml'} is used, and the [tool.zarvo] table of {chip / 'pyproject.toml'} "
                 "beside it is not: the nearest configuration file is taken whole"]),
        ({}, [*FAULT, "--short-layer", "1,1"],
         [f"Warning: {FAULT[0]} draws no shapes on short layer (1, 1): no short can be found there"]),
        ({}, [flat, DATA / "lvs_pass.pic.yml", "-f", "yaml"],
         [f"Warning: {flat} holds no kfactory port metadata (the $$$CONTEXT_INFO$$$ structure gdsfactory writes is "
          "missing or lists no ports): no connection could be extracted from it; write the layout with gdsfactory, "
          "which keeps its ports"]),
    ]
    for files, args, lines in rows:
        for name in ("zarvo.toml", "pyproject.toml"):
            (chip / name).unlink(missing_ok=True)
        (code, _, err), _ = lvs_in(tmp_path, files, args)
        assert err.splitlines()[:len(lines)] == lines, err
        assert err.splitlines()[len(lines)].startswith("LVS "), err


def test_a_layout_without_cells_is_named(tmp_path):
    layout = hierarchy_gds(tmp_path / "empty.gds", [])
    status, out, err = zarvo("lvs", layout, DATA / "lvs_pass.pic.yml", cwd=tmp_path)
    assert (status, out, err) == (1, "", f"Error: Cell not found: No cells found in GDS file {layout}\n")


def test_the_same_settings_given_right_are_used(tmp_path):
    # The twins of rows above: the fault is found, and a named absolute path is read.
    for files in ({"chip/zarvo.toml": "short-layers = [[1, 0]]\ntolerance = 1\n"},
                  {"chip/pyproject.toml": "[tool.zarvo]\nuse-pins = false\nshort-layers = [[1, 0]]\n"}):
        (code, _, err), cwd = lvs_in(tmp_path, files, FAULT)
        assert (code, err) == (1, "LVS FAILED: 2 error(s) (0 instance, 1 net, 0 port, 0 open, 1 short)\n")
        for name in files:
            (tmp_path / name).unlink()
    (code, _, err), _ = lvs_in(tmp_path, {}, [*FAULT, "--short-layer", " 1 , +0 "])
    assert code == 1 and err.endswith(", 1 short)\n")
    (code, out, err), _ = lvs_in(tmp_path, {}, [DATA / "lvs_pass.gds", f"lvs_demo:{DATA / 'lvs_pass.pic.yml'}",
                                                "--top-cell", "lvs_demo", "-f", "yaml"])
    assert (code, err) == (0, "LVS PASSED\n")
    # Each of two chips in one file, named by its cell as its netlist is.
    (code, _, err), _ = lvs_in(tmp_path, {}, [DATA / "two_tops.gds", f"lvs_demo_Fmoved:{DATA / 'two_tops.pic.yml'}",
                                              "--top-cell", "lvs_demo_Fmoved"])
    assert (code, err) == (1, "LVS FAILED: 3 error(s) (0 instance, 1 net, 0 port, 2 open, 0 short)\n")
    (code, _, err), _ = lvs_in(tmp_path, {"chip/zarvo.toml": 'top-cell = "lvs_demo_Fnone"\n'},
                               [DATA / "two_tops.gds", f"lvs_demo_Fnone:{DATA / 'two_tops.pic.yml'}"])
    assert (code, err) == (0, "LVS PASSED\n")


def test_out_of_memory_is_an_error_line(tmp_path):
    # A schematic of 500,000 instances (some 250 MB to compare) under an
    # address-space cap a little above what the interpreter holds at the
    # start: the run cannot finish.
    netlist = {"big": {"instances": {f"s{i}": {"component": "straight"} for i in range(500_000)}}}
    (tmp_path / "big.json").write_text(json.dumps(netlist))
    code = f"""
        import resource
        import _zarvo
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        limit = size + (96 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        _zarvo.cli(["zarvo", "lvs", {str(DATA / "straight.gds")!r}, "big.json", "-f", "yaml"])
    """
    status, out, err = python(code, tmp_path)
    assert (status, out, err) == (1, "", "Error: out of memory\n")


@pytest.mark.parametrize(
    "fixture, flags, chains, pieces",
    [
        ("shorts_metal", ["--short-layer", "49,0"], ["west,e3 -> east,e1", "south,e2 -> north,e4"], 1),
        ("shorts_heater", ["--connected-layers", "47,0:49,0"], ["heater", "spare"], 1),
        ("shorts_heater", ["--connected-layers", "49,0:47,0"], ["heater", "spare"], 1),
        # The pads of a pad array and the cuts of a via stack: arrays inside a cell.
        ("shorts_pad_array", ["--short-layer", "49,0"], ["pads", "bar"], 2),
        ("shorts_via_stack", ["--connected-layers", "41,0:44,0"], ["vs", "wire"], 5),
    ],
)
def test_short_flags_find_the_fault_and_pass_the_clean_circuit(tmp_path, fixture, flags, chains, pieces):
    schematic = DATA / f"{fixture}.pic.yml"
    status, out, err = zarvo("lvs", DATA / f"{fixture}.gds", schematic, *flags, "-f", "json", cwd=tmp_path)
    assert (status, err) == (0, "LVS PASSED\n")
    status, out, err = zarvo("lvs", DATA / f"{fixture}_fault.gds", schematic, *flags, "-f", "json", cwd=tmp_path)
    assert status == 1
    assert err.endswith(", 1 short)\n")
    (short,) = json.loads(out)["short_errors"]
    assert [short["chain1"], short["chain2"]] == chains
    # The lyrdb report carries the short as an item with its overlap polygon.
    status, out, _ = zarvo("lvs", DATA / f"{fixture}_fault.gds", schematic, *flags, cwd=tmp_path)
    items = [i for i in ElementTree.fromstring(out).iter("item") if i.findtext("category") == "LVS.short"]
    assert len(items) == 1
    values = [v.text for v in items[0].iter("value")]
    where = f"{pieces} location" + ("s" if pieces > 1 else "")
    assert values[0] == f"text: 'Geometric short between \\'{chains[0]}\\' and \\'{chains[1]}\\' ({where})'"
    assert len(values) == 1 + pieces
    assert all(v.startswith("polygon: (") for v in values[1:])


def test_auto_equivalent_ports_from_the_pad_metal(tmp_path):
    # Without pins, the pads' unused ports are open; "auto" with the metal
    # layer puts each pad's five ports on its one square into one group.
    args = ["lvs", DATA / "shorts_pad_wire.gds", DATA / "shorts_pad_wire.pic.yml", "--no-use-pins", "-f", "yaml"]
    status, out, err = zarvo(*args, cwd=tmp_path)
    assert status == 1
    assert err.startswith("LVS FAILED: 6 error(s)")
    assert zarvo(*args, "--equivalent-ports", "auto", "--short-layer", "49,0", cwd=tmp_path)[::2] == (
        0,
        "LVS PASSED\n",
    )
    # Without layers "auto" derives nothing.
    assert zarvo(*args, "--equivalent-ports", "auto", cwd=tmp_path)[0] == 1


@pytest.mark.parametrize("layout", [DATA / "lvs_pass.gds", "absent.gds"])
def test_auto_with_explicit_groups_is_refused_before_anything_else(tmp_path, layout):
    status, out, err = zarvo(
        "lvs", layout, DATA / "lvs_pass.pic.yml",
        "--short-layer", "1,0",
        "--equivalent-ports", " auto ",
        "--equivalent-ports", "pad:e1,e2",
        cwd=tmp_path,
    )
    assert (status, out) == (1, "")
    assert err == "Error: --equivalent-ports auto cannot be combined with explicit groups\n"


def test_auto_alone(tmp_path):
    args = ["lvs", DATA / "lvs_pass.gds", DATA / "lvs_pass.pic.yml", "-f", "yaml"]
    assert zarvo(*args, "--equivalent-ports", "\tauto ", cwd=tmp_path)[::2] == (0, "LVS PASSED\n")


def wait_for_the_extension(child, timeout=60):
    """Until the process has loaded _zarvo (and so runs its command), or has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and child.poll() is None:
        try:
            if "_zarvo" in Path(f"/proc/{child.pid}/maps").read_text():
                return
        except OSError:
            pass
        time.sleep(0.02)


def test_ctrl_c_stops_the_run_at_once_and_writes_nothing(tmp_path):
    # 65536 instances of a 13-port cell, every port open: a run of some
    # seconds from a 3 KB file, stopped soon after it starts as a terminal's
    # Ctrl-C does, by SIGINT to the process group.
    layout = array_gds(tmp_path / "ports.gds", DATA / "many_ports.gds", "many_ports", 256, 256)
    (tmp_path / "top.json").write_text('{"TOP": {}}')
    child = subprocess.Popen([ZARVO, "lvs", layout, "top.json", "-o", "out.lyrdb"], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        wait_for_the_extension(child)
        time.sleep(0.5)
        assert child.poll() is None, "the run ended before it could be interrupted"
        os.killpg(child.pid, signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=30)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert (child.returncode, out, err) == (130, b"", b"Interrupted\n")
    assert waited < 5, waited
    # No report, and no temporary file of one.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ports.gds", "top.json"]


# ---------------------------------------------------------------------------
# simplify


def test_simplify_filter_words(tmp_path):
    source = DATA / "lvs_pass.pic.yml"
    status, out, _ = zarvo("simplify", source, "--remove-twoports", "ALL", "--output-format", "zarvo",
                           "-f", "json", cwd=tmp_path)
    assert status == 0
    assert list(json.loads(out)["instances"]) == ["split"]
    # With a blank in front it is a set of names: only a component named "all".
    status, out, _ = zarvo("simplify", source, "--remove-twoports", " ALL", "--output-format", "zarvo",
                           "-f", "json", cwd=tmp_path)
    assert status == 0
    assert sorted(json.loads(out)["instances"]) == ["s_bot", "s_in", "s_top", "split"]
    status, out, _ = zarvo("simplify", source, "--remove-twoports", "mmi1x2, straight", "-f", "json",
                           cwd=tmp_path)
    assert status == 0
    kept = json.loads(out)["instances"]
    assert list(kept) == ["split"] and kept["split"]["component"] == "mmi1x2"


FLAT = """\
instances:
  a: straight
  w: straight
  b: mmi
nets:
- p1: a,o2
  p2: w,o1
- p1: w,o2
  p2: b,o1
ports:
  in: a,o1
"""

GF = """\
instances:
  a: {component: pad, settings: {size: 3}}
  w: {component: straight}
  b: {component: mmi}
nets:
- p1: a,o2
  p2: w,o1
- p1: w,o2
  p2: b,o1
ports:
  in: a,o1
placements:
  b: {x: 5, y: 0}
"""

TWO = """\
top:
  instances:
    s1: {component: sub}
    w: {component: straight}
  nets:
  - p1: s1,out
    p2: w,o1
sub:
  instances:
    m: {component: mmi}
  ports:
    out: m,o2
"""


def simplify(tmp_path, text, *args):
    (tmp_path / "in.yml").write_text(text)
    status, out, err = zarvo("simplify", "in.yml", "--remove-twoports", "straight", "-f", "json", *args,
                             cwd=tmp_path)
    assert (status, err) == (0, ""), err
    return json.loads(out)


def test_simplify_keep_detects_the_schema(tmp_path):
    # Flat: instances map to component names; the zarvo form comes out.
    flat = simplify(tmp_path, FLAT)
    # The top port is traced through both straights.
    assert flat == {"instances": {"b": "mmi"}, "ports": {"in": "b,o1"}}
    # GDSFactory: instance records and placements are kept.
    gf = simplify(tmp_path, GF)
    assert gf["instances"]["a"] == {"component": "pad", "settings": {"size": 3}}
    assert gf["nets"] == [{"p1": "a,o2", "p2": "b,o1"}]
    assert "w" not in gf["instances"]
    assert gf["placements"] == {"b": {"x": 5, "y": 0}}
    # Several named netlists read as an empty flat netlist: zarvo form,
    # flattened from the first entry.
    two = simplify(tmp_path, TWO)  # w has one connected port only and stays
    assert two == {
        "instances": {"s1~m": "mmi", "w": "straight"},
        "nets": [{"p1": "s1~m,o2", "p2": "w,o1"}],
    }
    # The same text in the gdsfactory schema keeps every entry.
    kept = simplify(tmp_path, TWO, "--output-format", "gf")
    assert list(kept) == ["top", "sub"]
    flattened = simplify(tmp_path, TWO, "--output-format", "gdsfactory", "--flatten")
    components = {name: record["component"] for name, record in flattened["instances"].items()}
    assert components == {"s1~m": "mmi", "w": "straight"}


def test_simplify_flatten_on_a_single_gf_netlist_changes_nothing(tmp_path):
    assert simplify(tmp_path, GF, "--output-format", "gf", "--flatten") == simplify(
        tmp_path, GF, "--output-format", "gf"
    )


def test_convert_flattens_several_netlists_from_the_first(tmp_path):
    (tmp_path / "two.yml").write_text(TWO)
    status, out, err = zarvo("convert", "two.yml", "-f", "json", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert json.loads(out) == {
        "instances": {"s1~m": "mmi", "w": "straight"},
        "nets": [{"p1": "s1~m,o2", "p2": "w,o1"}],
    }


@pytest.mark.parametrize("name", ["lvs_pass.pic.yml", "mzi.pic.yml"])
def test_a_byte_order_mark_is_read_as_if_absent(tmp_path, name):
    text = (DATA / name).read_bytes()
    (tmp_path / "plain.pic.yml").write_bytes(text)
    (tmp_path / "marked.pic.yml").write_bytes(b"\xef\xbb\xbf" + text)
    for args in (["convert"], ["simplify", "--remove-twoports", "all", "--output-format", "gf"]):
        plain = zarvo(args[0], "plain.pic.yml", *args[1:], cwd=tmp_path)
        marked = zarvo(args[0], "marked.pic.yml", *args[1:], cwd=tmp_path)
        assert plain[0] == 0 and plain[1].startswith("instances:\n"), plain
        assert marked == plain
    status, out, err = zarvo("lvs", DATA / "lvs_pass.gds", "lvs_pass:marked.pic.yml", "-f", "yaml", cwd=tmp_path)
    if name == "lvs_pass.pic.yml":
        assert (status, err) == (0, "LVS PASSED\n")


def test_array_pitches_survive_a_round_trip_or_are_refused_at_once(tmp_path):
    netlist = "instances:\n  a:\n    component: straight\n    array: {columns: 3, column_pitch: %s, row_pitch: 0.1}\n"
    (tmp_path / "wide.pic.yml").write_text(netlist % "3.4e38")
    before = zarvo("convert", "wide.pic.yml", cwd=tmp_path)
    assert before[0] == 0 and before[1].count(": straight") == 3, before
    status, out, err = zarvo("simplify", "wide.pic.yml", "--remove-twoports", "none", "--output-format", "gf",
                             "-o", "again.pic.yml", cwd=tmp_path)
    assert status == 0, err
    assert zarvo("convert", "again.pic.yml", cwd=tmp_path) == before
    # Beyond the float range the pitch cannot be kept: refused where it is read.
    (tmp_path / "huge.pic.yml").write_text(netlist % "1e39")
    status, out, err = zarvo("convert", "huge.pic.yml", cwd=tmp_path)
    assert (status, out) == (1, "")
    assert err == ("Error: Parse error: huge.pic.yml: column_pitch 1e39 is beyond the range of a 32-bit float"
                   " at line 3 column 5\n")


# ---------------------------------------------------------------------------
# cli from Python


def test_cli_refuses_a_single_str(tmp_path):
    status, out, err = python(
        """
        import _zarvo
        try:
            _zarvo.cli("zarvo")
        except TypeError as e:
            print(e)
        """,
        tmp_path,
    )
    assert status == 0
    assert out.startswith("argument 'args': ")


def test_cli_ends_the_process_at_once(tmp_path):
    status, out, err = python(
        """
        import atexit, os, _zarvo
        atexit.register(lambda: os.write(2, b"exit handler ran"))
        _zarvo.cli(["zarvo", "--version"])
        print("returned")
        """,
        tmp_path,
    )
    assert status == 0
    assert "0.2.1" in out and "returned" not in out
    assert err == ""

    status, out, err = python(
        f"""
        import atexit, os, _zarvo
        atexit.register(lambda: os.write(2, b"exit handler ran"))
        _zarvo.cli(["zarvo", "lvs", {str(DATA / "lvs_fail_moved.gds")!r},
                    {str(DATA / "lvs_fail_moved.pic.yml")!r}, "-f", "yaml"])
        print("returned")
        """,
        tmp_path,
    )
    assert status == 1
    assert out.startswith("ok: false\n") and "returned" not in out
    assert VERDICT.fullmatch(err), err

    for args in (["zarvo"], []):
        status, out, err = python(f"import _zarvo; _zarvo.cli({args!r})", tmp_path)
        assert status == 2 and out == ""
        assert err.startswith("Zarvo - A simple LVS tool for GDSFactory\n")


def test_cli_writes_to_the_process_streams_and_returns_none(tmp_path):
    status, out, err = python(
        f"""
        import io, sys, _zarvo
        captured_out, captured_err = io.StringIO(), io.StringIO()
        sys.stdout, sys.stderr = captured_out, captured_err
        result = _zarvo.cli(["zarvo", "lvs", {str(DATA / "lvs_pass.gds")!r},
                             {str(DATA / "lvs_pass.pic.yml")!r}, "-f", "yaml"])
        sys.__stdout__.write(f"returned {{result!r}} {{captured_out.getvalue()!r}} {{captured_err.getvalue()!r}}\\n")
        """,
        tmp_path,
    )
    assert status == 0, err
    assert out.startswith("ok: true\n")
    assert out.endswith("returned None '' ''\n")
    assert err == "LVS PASSED\n"


@pytest.mark.parametrize(
    "redirect, reason",
    [("> /dev/full", "No space left on device"), (">&-", "Bad file descriptor")],
)
def test_unwritable_stdout_is_an_error_with_status_one(tmp_path, redirect, reason):
    done = subprocess.run(
        f"{ZARVO} extract {DATA / 'lvs_pass.gds'} {redirect}",
        shell=True, cwd=tmp_path, capture_output=True, timeout=120,
    )
    assert done.returncode == 1
    assert done.stderr.decode() == f"Error: failed to write to standard output: {reason}\n"
    # What the parser prints (help, version) too.
    done = subprocess.run(f"{ZARVO} --version {redirect}", shell=True, cwd=tmp_path, capture_output=True, timeout=120)
    assert (done.returncode, done.stderr.decode()) == (1, f"Error: failed to write to standard output: {reason}\n")
    # Inside Python too: the process ends like after any other failure.
    status, out, err = python(
        f"""
        import os, _zarvo
        os.close(1)
        _zarvo.cli(["zarvo", "lvs", {str(DATA / "lvs_pass.gds")!r}, {str(DATA / "lvs_pass.pic.yml")!r}])
        """,
        tmp_path,
    )
    assert (status, err) == (1, "Error: failed to write to standard output: Bad file descriptor\n")


def test_an_argument_with_a_null_byte_is_refused(tmp_path):
    status, out, err = python(
        """
        import _zarvo
        try:
            _zarvo.cli(["zarvo", "extract", "a.gds", "-o", "o.yml\\0zz"])
        except ValueError as e:
            print(e)
        """,
        tmp_path,
    )
    assert (status, out, err) == (0, "embedded null byte\n", "")
    assert list(tmp_path.iterdir()) == []


def test_an_unknown_subcommand_is_named(tmp_path):
    status, out, err = zarvo("frobnicate", "x", cwd=tmp_path)
    assert (status, out) == (2, "")
    assert err.startswith("error: unrecognized subcommand 'frobnicate'\n"), err
