"""include_from_rdb, exclude_from_rdb and filter_rdb over lyrdb text."""

import numpy
import pytest

import _zarvo

HEAD = (
    '<?xml version="1.0" encoding="utf-8"?>\n<report-database>\n <description>LVS Results</description>\n'
    " <categories>\n  <category>\n   <name>LVS</name>\n  </category>\n </categories>\n"
    " <cells>\n  <cell>\n   <name>chïp</name>\n  </cell>\n </cells>\n"
)
TAIL = "</report-database>\n"


def item(category):
    inner = f"<category>{category}</category>" if category is not None else ""
    return f"  <item>\n   {inner}<cell>chïp</cell><values><value>text: 'ü'</value></values>\n  </item>\n"


def report(*categories):
    return HEAD + " <items>\n" + "".join(item(c) for c in categories) + " </items>\n" + TAIL


CATEGORIES = ["LVS.net.missing_in_layout", "LVS.port.mismatch", "LVS.network", "LVS.net", "LVS.open"]


@pytest.mark.parametrize(
    "paths, kept",
    [
        (["LVS.net"], ["LVS.net.missing_in_layout", "LVS.net"]),
        (("LVS.open", "LVS.port"), ["LVS.port.mismatch", "LVS.open"]),
        (["LVS"], CATEGORIES),
        (["LVS."], []),
        ([], []),
    ],
)
def test_include_and_exclude(paths, kept):
    xml = report(*CATEGORIES)
    assert _zarvo.include_from_rdb(xml, paths) == report(*kept)
    assert _zarvo.exclude_from_rdb(xml, paths) == report(*[c for c in CATEGORIES if c not in kept])


def test_all_items_dropped_leaves_the_rest_alone():
    xml = report(*CATEGORIES)
    assert _zarvo.include_from_rdb(xml, []) == HEAD + " <items>\n </items>\n" + TAIL
    assert _zarvo.exclude_from_rdb(xml, []) == xml


def test_escaped_category_is_compared_as_written():
    xml = report("LVS.a&amp;b", "LVS.c")
    assert _zarvo.include_from_rdb(xml, ["LVS.a&b"]) == report()
    assert _zarvo.include_from_rdb(xml, ["LVS.a&amp;b"]) == report("LVS.a&amp;b")
    seen = []
    _zarvo.filter_rdb(xml, lambda c: seen.append(c) or True)
    assert seen == ["LVS.a&amp;b", "LVS.c"]


@pytest.mark.parametrize("function", [_zarvo.include_from_rdb, _zarvo.exclude_from_rdb])
def test_filter_argument_errors(function):
    with pytest.raises(TypeError, match="^argument 'paths': a str is not accepted where a list is expected$"):
        function(report("LVS.net"), "LVS.net")
    with pytest.raises(TypeError, match="^argument 'xml': expected str, not bytes$"):
        function(b"<items></items>", [])
    with pytest.raises(TypeError, match="^argument 'paths': item 0: expected str, not NoneType$"):
        function(report(), [None])


def test_filter_rdb_keeps_by_the_predicates_answer():
    xml = report(*CATEGORIES, None)
    seen = []

    def keep(category):
        seen.append(category)
        return category.startswith("LVS.net") or category == ""

    assert _zarvo.filter_rdb(xml, keep) == report("LVS.net.missing_in_layout", "LVS.network", "LVS.net", None)
    # Called once per block in document order; a block without a category gets "".
    assert seen == CATEGORIES + [""]
    assert _zarvo.filter_rdb(xml, lambda c: numpy.bool_(c == "LVS.open")) == report("LVS.open")


def test_filter_rdb_without_items_never_calls_the_predicate():
    for text in [HEAD + TAIL, HEAD + " <items>\n" + item("LVS.net"), ""]:
        # Not even callable: nothing asks it.
        assert _zarvo.filter_rdb(text, None) == text


def test_filter_rdb_raises_the_first_exception_unchanged():
    calls = []

    class Stop(Exception):
        pass

    def predicate(category):
        calls.append(category)
        if len(calls) >= 2:
            raise Stop(f"stop at {category}")
        return True

    with pytest.raises(Stop) as info:
        _zarvo.filter_rdb(report(*CATEGORIES), predicate)
    assert str(info.value) == "stop at LVS.port.mismatch"
    assert calls == CATEGORIES[:2]
    assert info.value.__traceback__ is not None


@pytest.mark.parametrize("answer", [1, None, "yes", numpy.int64(1)])
def test_filter_rdb_refuses_a_non_bool_answer_at_the_first_item(answer):
    calls = []
    with pytest.raises(TypeError) as info:
        _zarvo.filter_rdb(report(*CATEGORIES), lambda c: calls.append(c) or answer)
    assert len(calls) == 1
    assert not str(info.value).startswith("argument")


def test_filter_rdb_non_callable_fails_at_the_first_item():
    with pytest.raises(TypeError, match="not callable"):
        _zarvo.filter_rdb(report("LVS.net"), 3)


def test_filter_rdb_exit_by_base_exception():
    def interrupt(category):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        _zarvo.filter_rdb(report("LVS.net", "LVS.open"), interrupt)


def test_filter_rdb_predicate_may_call_the_module_again():
    inner = report("LVS.x")
    xml = report("LVS.a", "LVS.b")
    result = _zarvo.filter_rdb(xml, lambda c: _zarvo.filter_rdb(inner, lambda _: True) == inner and c == "LVS.b")
    assert result == report("LVS.b")


def test_concurrent_filter_calls_keep_their_own_state():
    import threading
    import time

    xml = report(*CATEGORIES)
    results = {}

    class Boom(Exception):
        pass

    def run(k):
        def predicate(category):
            time.sleep(0.001)  # let the other threads in between two items
            if k % 2 and category == "LVS.network":
                raise Boom(k)
            return category.startswith("LVS.net")

        try:
            results[k] = _zarvo.filter_rdb(xml, predicate)
        except Boom as e:
            results[k] = e.args[0]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    expected = report("LVS.net.missing_in_layout", "LVS.network", "LVS.net")
    assert results == {k: (k if k % 2 else expected) for k in range(8)}
