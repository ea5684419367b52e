import inspect

import _zarvo


def test_module_surface():
    assert _zarvo.__doc__ == ""
    assert _zarvo.__all__[-1] == "DEFAULT_TOLERANCE_NM"
    assert _zarvo.DEFAULT_TOLERANCE_NM == 1
    assert type(_zarvo.DEFAULT_TOLERANCE_NM) is int
    for name in _zarvo.__all__[:-1]:
        func = getattr(_zarvo, name)
        assert func.__module__ == "_zarvo"
        assert inspect.isbuiltin(func)


def test_import_twice_gives_the_same_module():
    import importlib

    again = importlib.import_module("_zarvo")
    assert again is _zarvo
