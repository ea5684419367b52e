# Types of the compiled _zarvo module: its eleven functions and
# DEFAULT_TOLERANCE_NM. Every parameter is taken by position or by keyword.
import os
from collections.abc import Callable, Sequence
from typing import Final

_Path = str | os.PathLike[str]
_Layer = tuple[int, int]

__all__ = [
    "extract_netlist",
    "extract_ports",
    "lvs",
    "lvs_ok",
    "convert",
    "simplify",
    "load_schematics",
    "include_from_rdb",
    "exclude_from_rdb",
    "filter_rdb",
    "cli",
    "DEFAULT_TOLERANCE_NM",
]

DEFAULT_TOLERANCE_NM: Final[int]

def extract_netlist(gds_path: _Path, format: str = "yaml", tolerance_nm: int = 1) -> str:
    """Extract a netlist from a GDS file."""

def extract_ports(gds_path: _Path, format: str = "yaml") -> str:
    """Extract component port table from a GDS file."""

def lvs(
    layout_path: _Path,
    schematic_json: str,
    format: str = "yaml",
    tolerance_nm: int | None = None,
    short_layers: Sequence[_Layer] | None = None,
    connected_layers: Sequence[tuple[_Layer, _Layer]] | None = None,
    equivalent_ports: dict[str, Sequence[str]] | str | None = None,
    use_pins: bool | None = None,
    top_cell: str | None = None,
) -> str:
    """Run LVS and return the report as YAML, JSON or lyrdb text."""

def lvs_ok(layout_path: _Path, schematic_json: str, tolerance_nm: int | None = None) -> bool:
    """Run LVS and return whether it passes."""

def convert(netlist_json: str, format: str = "json") -> str:
    """Convert a GDSFactory netlist to zarvo-netlist format."""

def simplify(
    netlist_json: str,
    remove_twoports: Sequence[str],
    format: str = "json",
    output_format: str = "keep",
    flatten: bool = False,
) -> str:
    """Simplify a netlist by removing 2-port routing instances."""

def load_schematics(paths: Sequence[_Path]) -> str:
    """Load schematic files (.pic.yml) and return the merged netlist as JSON."""

def include_from_rdb(xml: str, paths: Sequence[str]) -> str:
    """Keep the lyrdb items whose category path matches one of `paths`."""

def exclude_from_rdb(xml: str, paths: Sequence[str]) -> str:
    """Drop the lyrdb items whose category path matches one of `paths`."""

def filter_rdb(xml: str, predicate: Callable[[str], bool]) -> str:
    """Keep the lyrdb items for which `predicate(category_path)` is true."""

def cli(args: Sequence[str]) -> None:
    """Run the zarvo command line with the given arguments (e.g. sys.argv)."""
