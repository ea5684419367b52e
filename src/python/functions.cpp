// The module's functions in registration order, which is also the order of
// __all__. Each docstring opens with the text signature, "--" and an empty
// line, so that inspect.signature can read it.
#include "python/functions.hpp"

namespace zarvo::python {

namespace {

// The text signature shows tolerance_nm's default as ... rather than a number. extract_netlist
// itself falls back to config::kDefaultToleranceNm, which the module also publishes as
// DEFAULT_TOLERANCE_NM.
constexpr const char kExtractNetlistDoc[] =
    "extract_netlist(gds_path, format=\"yaml\", tolerance_nm=...)\n"
    "--\n"
    "\n"
    "Extract a netlist from a GDS file.\n"
    "\n"
    "Args:\n"
    "    gds_path: Path to the GDS file\n"
    "    format: Output format, either \"yaml\" (default) or \"json\"\n"
    "    tolerance_nm: Port matching tolerance in nanometers (default: 1)\n"
    "\n"
    "Returns:\n"
    "    The extracted netlist as a string in the specified format";

constexpr const char kExtractPortsDoc[] =
    "extract_ports(gds_path, format=\"yaml\")\n"
    "--\n"
    "\n"
    "Extract component port table from a GDS file.\n"
    "\n"
    "Returns a mapping of component name \u2192 list of port names, as parsed from\n"
    "the GDS cell metadata (kfactory port properties).\n"
    "\n"
    "Args:\n"
    "    gds_path: Path to the GDS file\n"
    "    format: Output format, either \"yaml\" (default) or \"json\"\n"
    "\n"
    "Returns:\n"
    "    The component port table as a string in the specified format";

// In the text signature only netlist_json has no default, so inspect.signature reports it as the
// one required parameter.
constexpr const char kConvertDoc[] =
    "convert(netlist_json, format=\"json\")\n"
    "--\n"
    "\n"
    "Convert a GDSFactory netlist to zarvo-netlist format.\n"
    "\n"
    "Args:\n"
    "    netlist_json: JSON string of the netlist (flat or recursive GDSFactory format)\n"
    "\n"
    "Returns:\n"
    "    The converted netlist as a string in the specified format";

// remove_twoports has no default in the text signature, so inspect reports both netlist_json and
// remove_twoports as required. "gf" is listed as a second spelling of "gdsfactory" for
// output_format.
constexpr const char kSimplifyDoc[] =
    "simplify(netlist_json, remove_twoports, format=\"json\", output_format=\"keep\", flatten=False)\n"
    "--\n"
    "\n"
    "Simplify a netlist by removing 2-port routing instances.\n"
    "\n"
    "Args:\n"
    "    netlist_json: JSON string of the netlist (flat or recursive GDSFactory format)\n"
    "    remove_twoports: Filter for which 2-port instances to remove.\n"
    "        Use [\"all\"] to remove all 2-port instances, or a list of component\n"
    "        names (e.g. [\"straight\", \"bend_euler\"]) to remove only those types.\n"
    "    output_format: Netlist schema for output: \"keep\" (auto-detect, default),\n"
    "        \"zarvo\" (ExtractedNetlist), or \"gdsfactory\"/\"gf\" (preserves metadata).\n"
    "    flatten: Flatten hierarchical netlist before simplification (default: False).\n"
    "        No effect on already-flat netlists.\n"
    "\n"
    "Returns:\n"
    "    The simplified netlist as a string in the specified format";

// paths is one list, so several schematic files go in one call and come back as one merged JSON
// text, e.g. load_schematics(["top.pic.yml", "mzi:sub.pic.yml"]).
constexpr const char kLoadSchematicsDoc[] =
    "load_schematics(paths)\n"
    "--\n"
    "\n"
    "Load one or more schematic files (.pic.yml) and return the merged\n"
    "GDSFactory netlist as a JSON string.\n"
    "\n"
    "Each entry can be a plain path or `\"name:path\"` to override the\n"
    "component name used for flat netlists.\n"
    "\n"
    "Args:\n"
    "    paths: List of paths or \"name:path\" strings\n"
    "\n"
    "Returns:\n"
    "    JSON string of the recursive GDSFactory netlist";

// A worked case of the dot-boundary rule: the query "DRC" keeps "DRC" and "DRC.width" but not
// "DRCX.width". The character after the matched prefix must be a dot.
constexpr const char kIncludeFromRdbDoc[] =
    "include_from_rdb(xml, paths)\n"
    "--\n"
    "\n"
    "Return a new lyrdb XML with only those `<item>` blocks whose category\n"
    "path matches one of `paths`.\n"
    "\n"
    "Matching uses dot-boundary prefix semantics: a query `q` matches a path\n"
    "`p` when ``p == q`` or `p` starts with ``f\"{q}.\"``. So `\"LVS.net\"` matches\n"
    "both `\"LVS.net.missing_in_layout\"` and `\"LVS.net.missing_in_schematic\"`,\n"
    "but not `\"LVS.network\"`.\n"
    "\n"
    "Args:\n"
    "    xml: Source lyrdb XML string.\n"
    "    paths: Category paths to keep (empty list drops every item).\n"
    "\n"
    "Returns:\n"
    "    Filtered lyrdb XML string.";

// This is the complement of include_from_rdb for the same paths. An item kept by one is dropped by
// the other, so an empty paths list here returns every item.
constexpr const char kExcludeFromRdbDoc[] =
    "exclude_from_rdb(xml, paths)\n"
    "--\n"
    "\n"
    "Return a new lyrdb XML with `<item>` blocks whose category path matches\n"
    "one of `paths` removed. Matching uses the same dot-boundary prefix\n"
    "semantics as :func:`include_from_rdb`.\n"
    "\n"
    "Args:\n"
    "    xml: Source lyrdb XML string.\n"
    "    paths: Category paths to drop (empty list keeps every item).\n"
    "\n"
    "Returns:\n"
    "    Filtered lyrdb XML string.";

// Unlike the two path-list filters, the choice here comes from calling Python code with each
// item's category path. Any exception that code raises comes out of filter_rdb.
constexpr const char kFilterRdbDoc[] =
    "filter_rdb(xml, predicate)\n"
    "--\n"
    "\n"
    "Return a new lyrdb XML keeping only `<item>` blocks for which\n"
    "`predicate(category_path)` returns a truthy value. Errors raised by the\n"
    "predicate propagate to the caller.\n"
    "\n"
    "Args:\n"
    "    xml: Source lyrdb XML string.\n"
    "    predicate: Callable taking the item's category path (str) and\n"
    "        returning a bool-like value.\n"
    "\n"
    "Returns:\n"
    "    Filtered lyrdb XML string.";

// Only layout_path and schematic_json lack defaults here. short_layers items are (layer, datatype)
// pairs, and connected_layers items are pairs of such pairs.
constexpr const char kLvsDoc[] =
    "lvs(layout_path, schematic_json, format=\"yaml\", tolerance_nm=None, short_layers=None, connected_layers=None, equivalent_ports=None, use_pins=None, top_cell=None)\n"
    "--\n"
    "\n"
    "Run LVS comparison between a schematic and layout.\n"
    "\n"
    "Args:\n"
    "    layout_path: Path to layout GDS file\n"
    "    schematic_json: JSON string of schematic (recursive GDSFactory netlist)\n"
    "    format: Output format - \"yaml\" (default), \"json\", or \"lyrdb\"\n"
    "    tolerance_nm: Port matching tolerance in nanometers (default: None)\n"
    "    short_layers: List of (layer, datatype) tuples to check for shorts (default: None)\n"
    "    connected_layers: List of ((l1, d1), (l2, d2)) tuples for cross-layer short detection (default: None)\n"
    "    equivalent_ports: Either a dict mapping component name to list of\n"
    "        equivalent port names, or the literal string \"auto\" to derive\n"
    "        groups from GDS polygon geometry (requires short_layers or\n"
    "        connected_layers). Default: None.\n"
    "    use_pins: Use pin metadata from GDS cells as equivalent-port groups.\n"
    "        Default: None (resolved to true unless overridden in config).\n"
    "    top_cell: Override top cell name for hierarchical schematics (default: None)\n"
    "\n"
    "Returns:\n"
    "    The LVS report as a string in the specified format";

// lvs_ok takes none of lvs's format, layer or port options. Its run uses only tolerance_nm and the
// settings resolved from it.
constexpr const char kLvsOkDoc[] =
    "lvs_ok(layout_path, schematic_json, tolerance_nm=None)\n"
    "--\n"
    "\n"
    "Check if LVS passes between a schematic and layout.\n"
    "\n"
    "This is a convenience function that returns a boolean instead of a report.\n"
    "\n"
    "Args:\n"
    "    layout_path: Path to layout GDS file\n"
    "    schematic_json: JSON string of schematic (recursive GDSFactory netlist)\n"
    "    tolerance_nm: Port matching tolerance in nanometers (default: 1)\n"
    "\n"
    "Returns:\n"
    "    True if LVS passes (no errors), False otherwise";

// cli is registered last of the named functions, so it is the last name from this table in
// __all__, followed only by DEFAULT_TOLERANCE_NM.
constexpr const char kCliDoc[] =
    "cli(args)\n"
    "--\n"
    "\n"
    "Run the zarvo CLI with the given arguments.\n"
    "\n"
    "This is used by the `zarvo` console script entry point.\n"
    "Pass `sys.argv` to get the same behavior as running the\n"
    "binary directly.\n"
    "\n"
    "Args:\n"
    "    args: Command-line arguments (e.g. sys.argv)";

// method_entry<f> builds each entry from the function to call, its name and its docstring.
// register_module walks this array until the entry whose ml_name is null, so the all-null
// terminator must stay last; any entry after it is never registered.
PyMethodDef functions[] = {
    method_entry<extract_netlist>("extract_netlist", kExtractNetlistDoc),
    method_entry<extract_ports>("extract_ports", kExtractPortsDoc),
    method_entry<lvs>("lvs", kLvsDoc),
    method_entry<lvs_ok>("lvs_ok", kLvsOkDoc),
    method_entry<convert>("convert", kConvertDoc),
    method_entry<simplify>("simplify", kSimplifyDoc),
    method_entry<load_schematics>("load_schematics", kLoadSchematicsDoc),
    method_entry<include_from_rdb>("include_from_rdb", kIncludeFromRdbDoc),
    method_entry<exclude_from_rdb>("exclude_from_rdb", kExcludeFromRdbDoc),
    method_entry<filter_rdb>("filter_rdb", kFilterRdbDoc),
    method_entry<cli>("cli", kCliDoc),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Hands out the static table itself, not a copy. PyCFunction_NewEx keeps a pointer to each entry,
// so the array must outlive the functions, which static storage gives.
PyMethodDef* module_functions() { return functions; }

}  // namespace zarvo::python
