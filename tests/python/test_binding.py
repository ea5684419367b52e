"""Argument matching and the value conversions shared by every function.

The conversions that no function of _zarvo uses yet are reached through the
test-only probe module (see conftest.py)."""

import collections
import inspect
import os
import pathlib

import numpy
import pytest

import _zarvo

SIGNATURES = {
    "extract_netlist": '(gds_path, format="yaml", tolerance_nm=...)',
    "extract_ports": '(gds_path, format="yaml")',
    "lvs": '(layout_path, schematic_json, format="yaml", tolerance_nm=None, short_layers=None, '
    "connected_layers=None, equivalent_ports=None, use_pins=None, top_cell=None)",
    "lvs_ok": "(layout_path, schematic_json, tolerance_nm=None)",
    "convert": '(netlist_json, format="json")',
    "simplify": '(netlist_json, remove_twoports, format="json", output_format="keep", flatten=False)',
    "load_schematics": "(paths)",
    "include_from_rdb": "(xml, paths)",
    "exclude_from_rdb": "(xml, paths)",
    "filter_rdb": "(xml, predicate)",
    "cli": "(args)",
}


def registered():
    return [name for name in _zarvo.__all__ if name != "DEFAULT_TOLERANCE_NM"]


def test_registration_order_follows_the_table():
    names = registered()
    order = list(SIGNATURES)
    assert [order.index(n) for n in names] == sorted(order.index(n) for n in names)


@pytest.mark.parametrize("name", registered())
def test_text_signature_and_docstring(name):
    func = getattr(_zarvo, name)
    assert func.__text_signature__ == SIGNATURES[name]
    names = [part.split("=")[0] for part in SIGNATURES[name][1:-1].split(", ")]
    assert list(inspect.signature(func).parameters) == names
    # The interpreter took the signature lines off the docstring.
    assert func.__doc__ and not func.__doc__.startswith(("\n", name + "(", "--"))
    # Bound to the module, as module functions are.
    assert func.__self__ is _zarvo


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _zarvo.include_from_rdb("x"), "include_from_rdb() missing 1 required positional argument: 'paths'"),
        (lambda: _zarvo.filter_rdb(), "filter_rdb() missing 2 required positional arguments: 'xml' and 'predicate'"),
        (lambda: _zarvo.filter_rdb("x", None, 3), "filter_rdb() takes 2 positional arguments but 3 were given"),
        (lambda: _zarvo.include_from_rdb("x", paths=[], path=[]),
         "include_from_rdb() got an unexpected keyword argument 'path'"),
        (lambda: _zarvo.include_from_rdb("x", [], xml="y"), "include_from_rdb() got multiple values for argument 'xml'"),
    ],
)
def test_argument_matching_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_missing_arguments_are_listed_like_the_interpreter_does(probe):
    with pytest.raises(TypeError, match=r"^optional\(\) missing 1 required positional argument: 'layout_path'$"):
        probe.optional(tolerance_nm=1)
    with pytest.raises(TypeError, match=r"^optional\(\) takes from 1 to 4 positional arguments but 5 were given$"):
        probe.optional("a", 1, True, "yaml", 5)


def test_keywords_in_any_order():
    xml = "<items><item><category>A</category></item><item><category>B</category></item></items>"
    assert _zarvo.include_from_rdb(paths=["A"], xml=xml) == _zarvo.include_from_rdb(xml, ["A"])
    assert _zarvo.filter_rdb(predicate=lambda c: c == "B", xml=xml) == _zarvo.include_from_rdb(xml, ["B"])


class FsPath:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


class FailingFsPath:
    def __fspath__(self):
        try:
            raise KeyError("inner")
        except KeyError as cause:
            raise TypeError("no path here") from cause


def test_path_conversion(probe):
    assert probe.path("a/b.gds") == (b"a/b.gds", True)
    assert probe.path(pathlib.Path("a") / "b.gds") == (b"a/b.gds", True)
    assert probe.path(FsPath("é.gds")) == ("é.gds".encode(), True)
    # Undecodable bytes come back as they were; a lone surrogate is still taken.
    assert probe.path(os.fsdecode(b"\xff.gds")) == (b"\xff.gds", False)
    assert probe.path("\ud800") == (b"\xed\xa0\x80", False)
    assert probe.path_as_text("ok.gds") == "ok.gds"
    with pytest.raises(ValueError, match="^path contains invalid UTF-8$"):
        probe.path_as_text("\udcff.gds")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        probe.path("a.gds\0b")
    for bad in (3, None, b"a.gds", FsPath(b"a.gds")):
        with pytest.raises(TypeError, match="^argument 'value': "):
            probe.path(bad)


def test_wrapped_type_error_keeps_the_cause(probe):
    with pytest.raises(TypeError) as info:
        probe.path(FailingFsPath())
    assert str(info.value) == "argument 'value': no path here"
    assert isinstance(info.value.__cause__, KeyError)


def test_text_conversion(probe):
    class Name(str):
        pass

    assert probe.text("x") == "x"
    assert probe.text(Name("sub")) == "sub"
    assert probe.text("∑ ü") == "∑ ü"
    for bad in (None, b"x", 1, ["x"]):
        with pytest.raises(TypeError, match="^argument 'value': expected str"):
            probe.text(bad)
    # Not a TypeError, so it is passed on unchanged.
    with pytest.raises(UnicodeEncodeError):
        probe.text("\ud800")


def test_int64_conversion(probe):
    class Index:
        def __index__(self):
            return 42

    assert probe.int64(7) == 7
    assert probe.int64(Index()) == 42
    assert probe.int64(numpy.int64(-5)) == -5
    assert probe.int64(2**63 - 1) == 2**63 - 1
    assert probe.int64(-(2**63)) == -(2**63)
    for big in (2**63, -(2**63) - 1):
        with pytest.raises(OverflowError) as info:
            probe.int64(big)
        assert "argument" not in str(info.value)
    for bad in (1.0, "1", None):
        with pytest.raises(TypeError, match="^argument 'value': "):
            probe.int64(bad)


def test_bool_conversion(probe):
    assert probe.boolean(True) is True
    assert probe.boolean(False) is False
    assert probe.boolean(numpy.True_) is True
    assert probe.boolean(numpy.bool_(False)) is False
    for bad in (1, 0, None, "True", numpy.int8(1)):
        with pytest.raises(TypeError, match="^argument 'value': expected bool"):
            probe.boolean(bad)


class CustomSequence(collections.abc.Sequence):
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class GetItemOnly:
    """A sequence by the interpreter's own check only."""

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return "ab"[i]


def test_text_list_conversion(probe):
    assert probe.texts(["a", "b"]) == ["a", "b"]
    assert probe.texts(("a",)) == ["a"]
    assert probe.texts([]) == []
    assert probe.texts(CustomSequence(["x", "y"])) == ["x", "y"]
    assert probe.texts(GetItemOnly()) == ["a", "b"]
    with pytest.raises(TypeError, match="^argument 'value': a str is not accepted where a list is expected$"):
        probe.texts("ab")
    for bad in ({"a": 1}, {"a"}, (c for c in "ab"), 3, None):
        with pytest.raises(TypeError, match="^argument 'value': expected a sequence"):
            probe.texts(bad)
    with pytest.raises(TypeError, match="^argument 'value': item 1: expected str, not int$"):
        probe.texts(["a", 1])


def test_layer_list_conversion(probe):
    Layer = collections.namedtuple("Layer", "layer datatype")
    assert probe.layers([(1, 0), Layer(2, 5)]) == [(1, 0), (2, 5)]
    assert probe.layers(((-(2**31), 2**31 - 1),)) == [(-(2**31), 2**31 - 1)]
    assert probe.layers([]) == []
    with pytest.raises(TypeError, match="^argument 'short_layers': a str is not accepted"):
        probe.layers("1/0")
    with pytest.raises(TypeError, match="^argument 'short_layers': item 0: expected tuple, not list$"):
        probe.layers([[1, 0]])
    with pytest.raises(TypeError, match="^argument 'short_layers': "):
        probe.layers([(1, 0.5)])
    with pytest.raises(ValueError) as info:
        probe.layers([(1, 0), (1, 2, 3)])
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 3"
    for value in (2**31, -(2**31) - 1, 2**70):
        with pytest.raises(OverflowError):
            probe.layers([(value, 0)])


def test_layer_pair_list_conversion(probe):
    assert probe.layer_pairs([((1, 0), (2, 0))]) == [((1, 0), (2, 0))]
    assert probe.layer_pairs([]) == []
    with pytest.raises(ValueError) as info:
        probe.layer_pairs([((1, 0),)])
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 1"
    with pytest.raises(ValueError) as info:
        probe.layer_pairs([((1, 0), (2, 0, 0))])
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 3"
    with pytest.raises(TypeError, match="^argument 'connected_layers': item 0: expected tuple, not int$"):
        probe.layer_pairs([(1, 0)])
    with pytest.raises(TypeError, match="^argument 'connected_layers': a str is not accepted"):
        probe.layer_pairs("1/0:2/0")


def test_equivalent_ports_conversion(probe):
    groups = {"mmi": ["o2", "o3"], "a": [], "ring": ("p1",)}
    assert probe.equivalent_ports(groups) == [("mmi", ["o2", "o3"]), ("a", []), ("ring", ["p1"])]
    assert probe.equivalent_ports({}) == []
    assert probe.equivalent_ports("auto") == ("text", "auto")
    assert probe.equivalent_ports("Auto") == ("text", "Auto")
    for bad in (1, None, ["auto"], {"mmi": "o2"}, {1: ["o2"]}, {"mmi": [1]}):
        with pytest.raises(TypeError) as info:
            probe.equivalent_ports(bad)
        message = str(info.value)
        assert message.startswith("argument 'equivalent_ports': ")
        assert "EquivalentPortsArg" in message and "Dict" in message and "Auto" in message
    with pytest.raises(TypeError, match="a str is not accepted where a list is expected"):
        probe.equivalent_ports({"mmi": "o2"})


def test_none_default_and_other_defaults(probe):
    assert probe.optional("a.gds") == (None, None, "yaml")
    assert probe.optional("a.gds", None, None) == (None, None, "yaml")
    assert probe.optional("a.gds", tolerance_nm=3, use_pins=numpy.True_, format="json") == (3, True, "json")
    with pytest.raises(TypeError, match="^argument 'format': expected str, not NoneType$"):
        probe.optional("a.gds", format=None)
    with pytest.raises(TypeError, match="^argument 'use_pins': expected bool, not int$"):
        probe.optional("a.gds", use_pins=1)
    # Arguments are converted in signature order: the first failure is reported.
    with pytest.raises(TypeError, match="^argument 'layout_path': "):
        probe.optional(1, tolerance_nm="x", format=None)


def test_internal_failure_is_not_an_ordinary_exception(probe):
    with pytest.raises(BaseException) as info:
        probe.raise_internal()
    assert not isinstance(info.value, Exception)
    assert "broken invariant" in str(info.value)
