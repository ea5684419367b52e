"""load_schematics over schematic files, plain or "name:path"."""

import json
import os
import pathlib
import shutil

import pytest

import _zarvo

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "gf"
def test_load_schematics_empty_and_refused():
    assert _zarvo.load_schematics([]) == "{}"
    with pytest.raises(TypeError, match="^argument 'paths': a str is not accepted where a list is expected$"):
        _zarvo.load_schematics(str(DATA / "mzi.pic.yml"))
    with pytest.raises(TypeError, match="^argument 'paths': "):
        _zarvo.load_schematics(None)


def test_load_schematics_names(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "C:" / "lib").mkdir(parents=True)
    shutil.copy(DATA / "lvs_pass.pic.yml", tmp_path / "C:" / "lib" / "a.pic.yml")
    shutil.copy(DATA / "mzi.pic.yml", tmp_path / "top:b.pic.yml")

    named = json.loads(_zarvo.load_schematics(["top:C:/lib/a.pic.yml"]))
    assert list(named) == ["top"] and "s_in" in named["top"]["instances"]
    # A drive letter is no name; the component is named after the file.
    assert list(json.loads(_zarvo.load_schematics(["C:/lib/a.pic.yml"]))) == ["a"]
    # A path object is never split at its colon.
    assert list(json.loads(_zarvo.load_schematics([pathlib.Path("top:b.pic.yml")]))) == ["top:b"]
    # A name met again keeps its place and takes the later netlist.
    merged = json.loads(_zarvo.load_schematics(("x:C:/lib/a.pic.yml", "y:top:b.pic.yml", "x:top:b.pic.yml")))
    assert list(merged) == ["x", "y"]
    assert merged["x"] == merged["y"]


def test_load_schematics_writes_compact_json():
    text = _zarvo.load_schematics([DATA / "mzi.pic.yml"])
    assert "\n" not in text and '": ' not in text and ", " not in text[:200]
    assert list(json.loads(text)) == ["mzi"]


def test_load_schematics_map_file_adds_every_entry(tmp_path):
    path = tmp_path / "pair.yml"
    path.write_text("one:\n  instances: {}\ntwo:\n  instances: {}\n")
    assert list(json.loads(_zarvo.load_schematics([path]))) == ["one", "two"]


def test_load_schematics_item_errors_come_before_any_file_is_read(tmp_path):
    with pytest.raises(TypeError) as info:
        _zarvo.load_schematics([tmp_path / "missing.pic.yml", 3])
    assert not str(info.value).startswith("argument")
    with pytest.raises(ValueError, match="^path contains invalid UTF-8$"):
        _zarvo.load_schematics([tmp_path / "missing.pic.yml", os.fsdecode(b"\xff.pic.yml")])
    for item in (str(DATA / "mzi.pic.yml") + "\0x", DATA / "mzi.pic.yml\0x"):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            _zarvo.load_schematics([item])


def test_load_schematics_file_failures_name_the_file(tmp_path):
    good = str(DATA / "mzi.pic.yml")
    missing = tmp_path / "missing.pic.yml"
    with pytest.raises(ValueError, match=f"^Failed to load schematics: IO error: cannot read {missing}: No such file"):
        _zarvo.load_schematics([good, str(missing)])
    with pytest.raises(ValueError, match="^Failed to load schematics: IO error: cannot read nope.pic.yml: "):
        _zarvo.load_schematics(["nope.pic.yml"])
    bad = tmp_path / "bad.pic.yml"
    bad.write_text("instances: [unclosed\n")
    with pytest.raises(ValueError, match=f"^Failed to load schematics: Parse error: {bad}: "):
        _zarvo.load_schematics([good, bad])
    # A named absolute path is read under its name, as "name:path" promises.
    assert list(json.loads(_zarvo.load_schematics([f"chip:{good}"]))) == ["chip"]


@pytest.mark.parametrize("name", ["mzi", "hier_three", "mzi_array", "shorts_pad_kinds"])
def test_load_schematics_reads_a_json_file_as_its_text(tmp_path, name):
    # The JSON reader that takes the text from Python reads the file; the
    # same text read as YAML (a ".yml" name) gives the same netlists.
    text = (DATA / f"{name}.netlist.json").read_text()
    (tmp_path / "as.yml").write_text(text)
    assert _zarvo.load_schematics([DATA / f"{name}.netlist.json"]) == _zarvo.load_schematics([tmp_path / "as.yml"])
