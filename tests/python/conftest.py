import glob
import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def probe():
    """The binding layer's conversions, one function each, in a test-only module.

    It is built by CMake as the target _zarvo_probe, linked with the core like
    the module itself: in the build folder that ZARVO_PROBE_BUILD names (which
    scripts/test.sh configures with the probe), else in build/probe-<python>.
    """
    build = os.environ.get("ZARVO_PROBE_BUILD")
    if build is None:
        if shutil.which("cmake") is None:
            pytest.skip("no cmake to build the binding probe")
        build = REPO / "build" / f"probe-{sys.implementation.cache_tag}"
        subprocess.run(
            [
                "cmake", "-S", str(REPO), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                "-DZARVO_BUILD_TESTS=OFF", "-DZARVO_BUILD_PYTHON=OFF", "-DZARVO_BUILD_PROBE=ON",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
        )
    jobs = os.environ.get("JOBS", str(os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", str(build), "--target", "_zarvo_probe", "-j", jobs], check=True)
    built = glob.glob(str(Path(build) / "probe" / "_zarvo_probe*"))
    assert len(built) == 1, built
    spec = importlib.util.spec_from_file_location("_zarvo_probe", built[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
