"""Small GDSII files of cells that only place other cells, written record by record."""
import struct
from pathlib import Path

DATA = Path(__file__).resolve().parents[1] / "data" / "gf"


def _record(kind, payload=b""):
    return struct.pack(">HH", 4 + len(payload), kind) + payload


def _name(text):
    raw = text.encode()
    return raw + b"\0" * (len(raw) % 2)


def hierarchy_gds(path, cells, spacing=0):
    """Writes `cells`, a list of (name, [placed cell, ...]) in file order, each
    reference at the origin (the k-th of a cell at x = k * spacing when given,
    so that their generated names differ), after the header and units of a
    real layout. A placed (cell, columns, rows) is an array of that cell at a
    pitch of 1000 units."""
    data = (DATA / "straight.gds").read_bytes()
    out, pos = bytearray(), 0
    while True:
        length, kind = struct.unpack(">HH", data[pos:pos + 4])
        out += data[pos:pos + length]
        pos += length
        if kind >> 8 == 0x03:  # UNITS
            break
    for name, placed in cells:
        out += _record(0x0502, b"\0\x01" * 12)  # BGNSTR
        out += _record(0x0606, _name(name))    # STRNAME
        for k, child in enumerate(placed):
            if isinstance(child, tuple):
                child, columns, rows = child
                out += _record(0x0B00)                                    # AREF
                out += _record(0x1206, _name(child))                      # SNAME
                out += _record(0x1302, struct.pack(">hh", columns, rows))  # COLROW
                out += _record(0x1003, struct.pack(">6i", 0, 0, columns * 1000, 0, 0, rows * 1000))  # XY
            else:
                out += _record(0x0A00)                    # SREF
                out += _record(0x1206, _name(child))      # SNAME
                out += _record(0x1003, struct.pack(">ii", k * spacing, 0))  # XY
            out += _record(0x1100)                    # ENDEL
        out += _record(0x0700)  # ENDSTR
    out += _record(0x0400)  # ENDLIB
    Path(path).write_bytes(bytes(out))
    return path


def array_gds(path, source, cell, columns, rows, pitch=(20000, 130000)):
    """Writes the cells and metadata of the GDS file `source` followed by a top
    cell "TOP" holding one array of `cell`, `columns` x `rows` at `pitch`
    (database units), far enough apart by default that no ports meet."""
    data = Path(source).read_bytes()
    end = len(data)
    pos = 0
    while pos < len(data):
        length, kind = struct.unpack(">HH", data[pos:pos + 4])
        if kind == 0x0400:  # ENDLIB
            end = pos
            break
        pos += length
    px, py = pitch
    out = bytearray(data[:end])
    out += _record(0x0502, b"\0\x01" * 12)  # BGNSTR
    out += _record(0x0606, _name("TOP"))    # STRNAME
    out += _record(0x0B00)                  # AREF
    out += _record(0x1206, _name(cell))     # SNAME
    out += _record(0x1302, struct.pack(">hh", columns, rows))  # COLROW
    out += _record(0x1003, struct.pack(">6i", 0, 0, columns * px, 0, 0, rows * py))  # XY
    out += _record(0x1100)  # ENDEL
    out += _record(0x0700)  # ENDSTR
    out += _record(0x0400)  # ENDLIB
    Path(path).write_bytes(bytes(out))
    return path


def piled_squares_gds(path, side):
    """Writes a top cell "t" holding one array of `side` x `side` copies of a
    1 um square on layer 1/0, all at the origin (pitch zero)."""
    out = _record(0x0002, struct.pack(">h", 600)) + _record(0x0102, b"\0\x01" * 12) + _record(0x0206, _name("LIB"))
    out += _record(0x0305, bytes.fromhex("3e4189374bc6a7f03944b82fa09b5a54"))  # UNITS 1e-3, 1e-9
    out += _record(0x0502, b"\0\x01" * 12) + _record(0x0606, _name("s"))
    out += _record(0x0800) + _record(0x0D02, struct.pack(">h", 1)) + _record(0x0E02, struct.pack(">h", 0))
    out += _record(0x1003, struct.pack(">10i", 0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0)) + _record(0x1100)
    out += _record(0x0700)
    out += _record(0x0502, b"\0\x01" * 12) + _record(0x0606, _name("t"))
    out += _record(0x0B00) + _record(0x1206, _name("s")) + _record(0x1302, struct.pack(">hh", side, side))
    out += _record(0x1003, struct.pack(">6i", 0, 0, 0, 0, 0, 0)) + _record(0x1100)
    out += _record(0x0700) + _record(0x0400)
    Path(path).write_bytes(out)
    return path
