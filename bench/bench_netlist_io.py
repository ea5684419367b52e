"""Flat netlist reading: zarvo against json.loads, orjson.loads and PyYAML's CLoader.

    cmake -S . -B build/bench -G Ninja -DZARVO_BUILD_BENCH=ON -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_PYTHON=OFF
    cmake --build build/bench
    python3 bench/bench_netlist_io.py build/bench/bench_netlist_io [SCHEMATIC.json ...]

With schematic files (gdsfactory recursive netlists, e.g. from bench/gen_gf_layouts.py),
also times reading each the way lvs reads it, against orjson.loads of the same text.
"""

import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import orjson
import yaml

N = 200_000


def best_of(runs, f):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    binary = sys.argv[1]
    netlist = {
        "instances": {f"straight_{i}": "straight_L10_N2_CSxs_sc" for i in range(N)},
        "nets": [{"p1": f"straight_{i},o2", "p2": f"straight_{(i + 1) % N},o1"} for i in range(N)],
        "ports": {"o1": "straight_0,o1", "o2": f"straight_{N - 1},o2"},
    }
    json_text = json.dumps(netlist, indent=2)
    yaml_text = yaml.dump(netlist, Dumper=yaml.CDumper, sort_keys=False)
    tj = best_of(5, lambda: json.loads(json_text))
    to = best_of(5, lambda: orjson.loads(json_text))
    ty = best_of(3, lambda: yaml.load(yaml_text, Loader=yaml.CLoader))
    print(f"python json.loads   {tj * 1e3:8.1f} ms  ({len(json_text)} bytes)")
    print(f"orjson.loads        {to * 1e3:8.1f} ms")
    print(f"PyYAML CLoader      {ty * 1e3:8.1f} ms  ({len(yaml_text)} bytes)")
    with tempfile.TemporaryDirectory() as tmp:
        jp, yp = Path(tmp, "n.json"), Path(tmp, "n.yaml")
        jp.write_text(json_text)
        yp.write_text(yaml_text)
        subprocess.run([binary, str(jp), str(yp)], check=True)
    for schematic in sys.argv[2:]:
        text = Path(schematic).read_text()
        to = best_of(3, lambda: orjson.loads(text))
        print(f"{schematic}: orjson.loads {to * 1e3:8.1f} ms")
        del text
        subprocess.run([binary, "--schematic", schematic], check=True)


if __name__ == "__main__":
    main()
