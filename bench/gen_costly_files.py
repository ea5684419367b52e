#!/usr/bin/env python3
"""Small GDS files whose shapes on the short layers cost far more than their size: each should
either finish in about the time its expanded shapes deserve or be refused at once.

    python bench/gen_costly_files.py OUTDIR

Needs klayout.db (pip klayout). Every file draws on 1/0 only and holds instances a, b, ... of
the top cell "top"; bench/bench_lvs_shorts.py --costly times _zarvo.lvs(file, "{}",
short_layers=[(1, 0)]) on each, one run at a time under a memory cap. Files:

  stack15_one, stack16_one   2^15 (2^16) copies of one square stacked by SREF doubling, in one
                             instance
  stack15_two                the same stack placed twice at the same place (one owner: both get
                             the same name)
  pile15_two                 2^15 squares of 100 um, each level's copy 2^k nm further right, in
                             two instances 7 nm apart: distinct shapes piled up (refused)
  circles11_one              2^11 copies of an 8190-point circle, stacked, in one instance
  circles11_two              the same placed twice, the second 1 um off
  combs_apart                two 8188-point combs whose teeth interleave without touching
  combs_meshed               the same with b's teeth 20 nm into a's on either side
  bend_moved                 gdsfactory's euler bend as 242 points, four of them moved by
                             about 2e6 um, over a straight
"""

from __future__ import annotations

import math
import pathlib
import sys

import klayout.db as db


def new_layout() -> tuple[db.Layout, int]:
    ly = db.Layout()
    ly.dbu = 0.001
    return ly, ly.layer(1, 0)


def doubled(ly: db.Layout, base: db.Cell, levels: int) -> db.Cell:
    """A cell holding 2^levels copies of `base`, each level two references of the one below."""
    below = base
    for k in range(1, levels + 1):
        c = ly.create_cell(f"l{k}")
        for _ in range(2):
            c.insert(db.CellInstArray(below.cell_index(), db.Trans()))
        below = c
    return below


def place(ly: db.Layout, cells: list[tuple[db.Cell, int, int]]) -> None:
    top = ly.create_cell("top")
    for c, x, y in cells:
        top.insert(db.CellInstArray(c.cell_index(), db.Trans(x, y)))


def stack(levels: int, copies: int) -> db.Layout:
    ly, wg = new_layout()
    square = ly.create_cell("l0")
    square.shapes(wg).insert(db.Box(0, 0, 1000, 1000))
    s = doubled(ly, square, levels)
    place(ly, [(s, 0, 0)] * copies)
    return ly


def pile(levels: int) -> db.Layout:
    ly, wg = new_layout()
    square = ly.create_cell("l0")
    square.shapes(wg).insert(db.Box(0, 0, 100_000, 100_000))
    below = square
    for k in range(1, levels + 1):
        c = ly.create_cell(f"l{k}")
        c.insert(db.CellInstArray(below.cell_index(), db.Trans()))
        c.insert(db.CellInstArray(below.cell_index(), db.Trans(1 << (k - 1), 0)))
        below = c
    place(ly, [(below, 0, 0), (below, 0, 7)])
    return ly


def circles(levels: int, offsets: list[int]) -> db.Layout:
    ly, wg = new_layout()
    disc = ly.create_cell("l0")
    n, r = 8190, 50_000
    disc.shapes(wg).insert(db.Polygon([db.Point(round(r * math.cos(2 * math.pi * k / n)),
                                                round(r * math.sin(2 * math.pi * k / n))) for k in range(n)], raw=True))
    s = doubled(ly, disc, levels)
    place(ly, [(s, dx, 0) for dx in offsets])
    return ly


def comb(teeth: int, pitch: int, tooth: int, height: int, flip: bool) -> db.Polygon:
    """4 * teeth points: a spine along y = 0 (or `height` when flipped) with teeth across."""
    pts = []
    for t in range(teeth):
        x = t * pitch
        pts += [(x, 0), (x, height), (x + tooth, height), (x + tooth, 0)] if not flip else \
               [(x, height), (x, 0), (x + tooth, 0), (x + tooth, height)]
    spine = -500 if not flip else height + 500
    pts = [(pts[0][0], spine)] + pts[1:-1] + [(pts[-1][0], spine)]
    return db.Polygon([db.Point(x, y) for x, y in pts])


def combs(overlap: int) -> db.Layout:
    """b's teeth fill the gaps of a's, `overlap` into a's teeth on either side (apart when negative)."""
    ly, wg = new_layout()
    teeth, pitch, tooth, height = 2047, 400, 150, 20_000
    a, b = ly.create_cell("comb_a"), ly.create_cell("comb_b")
    a.shapes(wg).insert(comb(teeth, pitch, tooth, height, False))
    b.shapes(wg).insert(comb(teeth, pitch, pitch - tooth + 2 * overlap, height, True))
    place(ly, [(a, 0, 0), (b, tooth - overlap, 0)])
    return ly


def bend_moved() -> db.Layout:
    ly, wg = new_layout()
    bend, straight = ly.create_cell("bend"), ly.create_cell("straight")
    # gdsfactory's bend_euler(radius=10): 121 points along each side, as its points are spaced
    pts = []
    for side, w in ((1, 250), (-1, -250)):
        line = []
        for k in range(121):
            t = k / 120 * math.pi / 2
            x, y = 10_000 * math.sin(t), 10_000 * (1 - math.cos(t))
            line.append((x - w * math.sin(t), y + w * math.cos(t)))
        pts += line if side == 1 else line[::-1]
    for k in (20, 60, 150, 200):  # four vertices thrown far away
        x, y = pts[k]
        pts[k] = (x + 2e9 * (1 if k % 2 else -1), y + 1.7e9)
    bend.shapes(wg).insert(db.Polygon([db.Point(round(x), round(y)) for x, y in pts], raw=True))
    straight.shapes(wg).insert(db.Box(0, -250, 10_000, 250))
    place(ly, [(bend, 0, 0), (straight, 0, 0)])
    return ly


FILES = {
    "stack15_one": lambda: stack(15, 1),
    "stack16_one": lambda: stack(16, 1),
    "stack15_two": lambda: stack(15, 2),
    "pile15_two": lambda: pile(15),
    "circles11_one": lambda: circles(11, [0]),
    "circles11_two": lambda: circles(11, [0, 1000]),
    "combs_apart": lambda: combs(-25),
    "combs_meshed": lambda: combs(20),
    "bend_moved": bend_moved,
}


def main(argv: list[str]) -> int:
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, make in FILES.items():
        path = out / f"{name}.gds"
        make().write(str(path))
        print(f"{path.stat().st_size:9d}  {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
