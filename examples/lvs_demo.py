"""LVS on the bundled example: a 1x2 MMI splitter with three waveguides,
made with gdsfactory. The first layout matches its schematic; the second has
one waveguide moved 1 um, so a connection is missing and two ports are open.

    python3 examples/lvs_demo.py
"""

from pathlib import Path

import _zarvo

DATA = Path(__file__).resolve().parents[1] / "tests" / "data" / "gf"
SCHEMATIC = (DATA / "lvs_pass.netlist.json").read_text()

for layout in ("lvs_pass.gds", "lvs_fail_moved.gds"):
    print(f"# zarvo LVS of {layout}")
    print(_zarvo.lvs(DATA / layout, SCHEMATIC))
