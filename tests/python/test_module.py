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


def test_installed_stub_describes_the_module():
    # The stub beside the module (editors), the same stub as a stub-only
    # package (type checkers look there for a top-level module), and the
    # zarvo package marked as typed.
    import ast
    import importlib.util
    from pathlib import Path

    folder = Path(importlib.util.find_spec("_zarvo").origin).parent
    beside = (folder / "_zarvo.pyi").read_text()
    assert (folder / "_zarvo-stubs" / "__init__.pyi").read_text() == beside
    assert (Path(importlib.util.find_spec("zarvo").origin).parent / "py.typed").is_file()

    tree = ast.parse(beside)
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    assert list(functions) == _zarvo.__all__[:-1]
    declared_all = next(
        node for node in tree.body if isinstance(node, ast.Assign) and node.targets[0].id == "__all__"
    )
    assert ast.literal_eval(declared_all.value) == _zarvo.__all__
    assert any(isinstance(node, ast.AnnAssign) and node.target.id == "DEFAULT_TOLERANCE_NM" for node in tree.body)
    for name, node in functions.items():
        runtime = inspect.signature(getattr(_zarvo, name)).parameters
        args = node.args
        assert [a.arg for a in args.args] == list(runtime), name
        assert not args.posonlyargs and not args.kwonlyargs and not args.vararg and not args.kwarg
        assert all(a.annotation is not None for a in args.args) and node.returns is not None, name
        defaults = [ast.literal_eval(d) for d in args.defaults]
        expected = [p.default for p in runtime.values() if p.default is not inspect.Parameter.empty]
        # The text signature shows the tolerance default as "..."; it is DEFAULT_TOLERANCE_NM.
        expected = [_zarvo.DEFAULT_TOLERANCE_NM if d is Ellipsis else d for d in expected]
        assert defaults == expected, name
    assert ast.unparse(functions["lvs_ok"].returns) == "bool"
    assert ast.unparse(functions["cli"].returns) == "None"
    assert {ast.unparse(f.returns) for n, f in functions.items() if n not in ("lvs_ok", "cli")} == {"str"}
