"""convert and simplify over JSON netlist text."""

import json
import pathlib

import numpy
import pytest

import _zarvo

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "gf"


def net(a, b):
    return {"p1": a, "p2": b}


# A holds an instance of B; B is one straight exporting its ends.
A = {
    "instances": {"b": {"component": "B"}, "s": {"component": "straight", "settings": {"length": 3}}},
    "nets": [net("b,o1", "s,o1")],
    "ports": {"in": "s,o2", "out": "b,o2"},
}
B = {"instances": {"x": {"component": "straight", "settings": {"length": 7}}}, "ports": {"o1": "x,o1", "o2": "x,o2"}}

# Two three-port hubs joined through a straight and then a wire.
CHAIN = {
    "instances": {
        "a": {"component": "hub"},
        "s": {"component": "straight"},
        "w": {"component": "wire"},
        "b": {"component": "hub"},
    },
    "nets": [
        net("a,o2", "s,o1"), net("s,o2", "w,o1"), net("w,o2", "b,o1"),
        net("a,o3", "b,o3"), net("a,o4", "b,o4"),
    ],
    "ports": {"in": "a,o1", "out": "b,o2"},
}


def dumps(value):
    return json.dumps(value)


# ---------------------------------------------------------------------------
# convert


def test_convert_empty_map():
    assert _zarvo.convert("{}") == "{}"
    assert _zarvo.convert("{}", format="yaml") == "{}\n"


def test_convert_flattens_from_the_first_key_only_with_two_or_more():
    two = json.loads(_zarvo.convert(dumps({"A": A, "B": B})))
    assert two == {
        "instances": {"b~x": "straight", "s": "straight"},
        "nets": [net("b~x,o1", "s,o1")],
        "ports": {"in": "s,o2", "out": "b~x,o2"},
    }
    one = json.loads(_zarvo.convert(dumps({"A": A})))
    assert one["instances"] == {"b": "B", "s": "straight"}
    # The first key is the top, whatever the names.
    assert json.loads(_zarvo.convert(dumps({"B": B, "A": A}))) == {
        "instances": {"x": "straight"},
        "ports": {"o1": "x,o1", "o2": "x,o2"},
    }


def test_convert_hierarchy_fixture_keeps_leaves_only():
    flat = json.loads(_zarvo.convert((DATA / "hierarchy.netlist.json").read_text()))
    components = set(flat["instances"].values())
    assert not components & {"hierarchy", "mzi_pair", "mzi", "mzi2", "ring_single"}
    assert any(name.count("~") == 2 for name in flat["instances"])


@pytest.mark.parametrize(
    "text",
    ["[]", "not json", '{"A": 3}', '{"A": {}} extra',
     # a flat netlist read as a map of netlists: its "nets" list is no netlist
     dumps({"instances": {"s": "straight"}, "nets": [net("s,o1", "s,o2")]})],
)
def test_convert_refuses_what_is_not_a_netlist_map(text):
    with pytest.raises(ValueError, match="^Failed to parse netlist JSON: .+"):
        _zarvo.convert(text, "xml")


def test_convert_format_is_checked_last():
    with pytest.raises(ValueError, match="^format must be 'yaml' or 'json'$"):
        _zarvo.convert("{}", "xml")
    with pytest.raises(ValueError, match="^format must be 'yaml' or 'json'$"):
        _zarvo.convert(dumps({"A": A}), "JSON")


def test_convert_hierarchy_that_contains_itself():
    loop = {"A": {"instances": {"b": {"component": "B"}}}, "B": {"instances": {"a": {"component": "A"}}}}
    with pytest.raises(ValueError, match="^Parse error: "):
        _zarvo.convert(dumps(loop))


def test_convert_arguments():
    with pytest.raises(TypeError, match="^argument 'netlist_json': expected str, not dict$"):
        _zarvo.convert({"A": A})
    with pytest.raises(TypeError, match="^argument 'format': expected str, not NoneType$"):
        _zarvo.convert("{}", None)


# ---------------------------------------------------------------------------
# simplify


def zarvo_simplified(remove, netlists=None):
    text = _zarvo.simplify(dumps(netlists or {"top": CHAIN}), remove, output_format="zarvo")
    return json.loads(text)


@pytest.mark.parametrize(
    "remove, kept, joined",
    [
        (["all"], ["a", "b"], net("a,o2", "b,o1")),
        (["ALL"], ["a", "b"], net("a,o2", "b,o1")),
        (("aLl",), ["a", "b"], net("a,o2", "b,o1")),
        # "all" among other names is an ordinary component name
        (["all", "straight"], ["a", "w", "b"], net("a,o2", "w,o1")),
        (["wire"], ["a", "s", "b"], net("s,o2", "b,o1")),
        ([], ["a", "s", "w", "b"], net("a,o2", "s,o1")),
        ([" all"], ["a", "s", "w", "b"], net("a,o2", "s,o1")),
    ],
)
def test_simplify_component_filter(remove, kept, joined):
    result = zarvo_simplified(remove)
    assert list(result["instances"]) == kept
    assert joined in result["nets"]
    assert result["ports"] == {"in": "a,o1", "out": "b,o2"}


def test_simplify_remove_twoports_argument():
    with pytest.raises(TypeError, match="^argument 'remove_twoports': a str is not accepted where a list is expected$"):
        _zarvo.simplify("{}", "all")
    with pytest.raises(TypeError, match="^simplify\\(\\) missing 1 required positional argument: 'remove_twoports'$"):
        _zarvo.simplify("{}")


def test_simplify_output_format_is_checked_before_the_text_is_read():
    for bad in ("GF", "Zarvo", "", "gdsfactory "):
        with pytest.raises(ValueError, match="^output_format must be 'keep', 'zarvo', 'gdsfactory', or 'gf'$"):
            _zarvo.simplify("not json", [], output_format=bad)


def test_simplify_keep_chooses_the_schema_from_the_text():
    gf_map = dumps({"top": CHAIN})
    # Every key of the map is skipped by the flat reader, so it passes as flat.
    kept = json.loads(_zarvo.simplify(gf_map, ["all"]))
    assert kept["instances"] == {"a": "hub", "b": "hub"}
    as_gf = json.loads(_zarvo.simplify(gf_map, ["all"], output_format="gf"))
    assert as_gf["instances"] == {"a": {"component": "hub", "settings": {}}, "b": {"component": "hub", "settings": {}}}
    assert as_gf["nets"][0] == net("a,o2", "b,o1")
    # Instance records under "instances" fail the flat reading, so the text is
    # taken as a map of netlists; with "instances" as a netlist's name it is
    # the flat form of one netlist, which is refused as such.
    text = dumps({"instances": {"s": {"component": "straight"}}})
    for call in (lambda: _zarvo.simplify(text, []), lambda: _zarvo.convert(text)):
        with pytest.raises(ValueError, match=r"^Failed to parse netlist JSON: this is the flat form of one netlist "
                                             r"\(keys instances\), as gdsfactory's get_netlist\(\) returns it"):
            call()


def test_simplify_gdsfactory_schema_by_number_of_netlists():
    three = {"A": A, "B": B, "C": CHAIN}
    per_netlist = json.loads(_zarvo.simplify(dumps(three), ["all"], output_format="gdsfactory"))
    assert list(per_netlist) == ["A", "B", "C"]
    assert list(per_netlist["C"]["instances"]) == ["a", "b"]

    flat = json.loads(_zarvo.simplify(dumps(three), [], output_format="gf", flatten=True))
    assert list(flat["instances"]) == ["b~x", "s"]
    # The flattened instance carries its leaf's settings.
    assert flat["instances"]["b~x"]["settings"] == {"length": 7}
    assert flat["instances"]["s"]["settings"] == {"length": 3}

    one = dumps({"C": CHAIN})
    assert _zarvo.simplify(one, ["all"], output_format="gf", flatten=True) == _zarvo.simplify(
        one, ["all"], output_format="gf"
    )
    assert json.loads(_zarvo.simplify(one, [], output_format="gf", flatten=numpy.True_))["nets"]


def test_simplify_zarvo_schema_flattens_whatever_flatten_says():
    two = dumps({"A": A, "B": B})
    assert _zarvo.simplify(two, [], output_format="zarvo") == _zarvo.convert(two)
    assert _zarvo.simplify(two, [], "json", "zarvo", False) == _zarvo.convert(two)


def test_simplify_empty_map():
    assert json.loads(_zarvo.simplify("{}", [], output_format="gf")) == {"instances": {}, "ports": {}}
    assert _zarvo.simplify("{}", [], output_format="zarvo") == "{}"
    assert _zarvo.simplify("{}", []) == "{}"


def test_simplify_format_and_flatten_arguments():
    two = dumps({"A": A, "B": B})
    for output_format in ("gf", "zarvo"):
        with pytest.raises(ValueError, match="^format must be 'yaml' or 'json'$"):
            _zarvo.simplify(two, [], "xml", output_format)
    assert _zarvo.simplify(two, [], "yaml", "gf").startswith("A:\n")
    with pytest.raises(ValueError, match="^Failed to parse netlist JSON: "):
        _zarvo.simplify("[]", [], output_format="gf")
    with pytest.raises(TypeError, match="^argument 'flatten': expected bool, not NoneType$"):
        _zarvo.simplify(two, [], flatten=None)
    with pytest.raises(TypeError, match="^argument 'flatten': expected bool, not int$"):
        _zarvo.simplify(two, [], flatten=1)
