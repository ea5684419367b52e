// Schematics in: "name:path" arguments, schematic files loaded and merged,
// and netlists given as JSON text.
#pragma once

#include <span>
#include <string_view>

#include "app/app_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/schematic_spec.hpp"

namespace zarvo::app {

// "name:path" gives both, also when the path is absolute ("top:/lib/a.pic.yml").
// A text whose first colon is its first or last character, or that begins
// with a drive letter, a colon and a slash or backslash, is a plain path.
netlist::SchematicSpec split_schematic_spec(std::string_view text);

// The files read in order and their netlists merged (netlist::load_schematic_specs);
// a file holding the flat form of one netlist is refused, naming it.
Outcome<netlist::RecursiveNetlist> load_schematics(std::span<const netlist::SchematicSpec> specs);
// The same as the LVS run keeps them (netlist::load_lvs_schematics).
Outcome<netlist::LvsSchematics> load_lvs_schematics(std::span<const netlist::SchematicSpec> specs);

// A JSON text of a map of named netlists, keeping all of each record or only
// what the comparison reads; the reader's own message when it fails, and
// words of our own for the flat form of one netlist.
Outcome<netlist::RecursiveNetlist> read_netlists_json(std::string_view json,
                                                      netlist::SchematicDetail detail = netlist::SchematicDetail::Full);

// The same as the LVS run keeps them (netlist::lvs_schematics_from_json).
Outcome<netlist::LvsSchematics> read_lvs_schematics_json(std::string_view json);

// convert: the flat view of the netlists (netlist::flat_view, the first of
// several being the top).
Outcome<netlist::ExtractedNetlist> convert_netlists(netlist::RecursiveNetlist netlists);

}  // namespace zarvo::app
