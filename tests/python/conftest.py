import importlib.util
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The binding layer's conversions, one function each, in a test-only module."""
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler to build the binding probe")
    out = tmp_path_factory.mktemp("probe") / ("_zarvo_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run(
        [
            compiler, "-std=c++23", "-O1", "-shared", "-fPIC",
            "-I", str(REPO / "src"), "-I", sysconfig.get_paths()["include"],
            str(REPO / "tests/python/probe/binding_probe.cpp"),
            str(REPO / "src/python/binding.cpp"),
            "-o", str(out),
        ],
        check=True,
    )
    spec = importlib.util.spec_from_file_location("_zarvo_probe", out)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
