// Loading schematic files (".pic.yml" and the like), each holding one
// netlist or a map of named netlists, into one map of named netlists.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "netlist/core_error.hpp"
#include "netlist/document.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/schematic_spec.hpp"

namespace zarvo::netlist {

// Reads the files in order and merges their netlists: a file that holds one
// netlist is stored under the SchematicSpec's name, else the name from its
// ".pic.yml"/".pic.yaml" file name, else its stem, else "top"; a file that
// holds a map adds every entry under its own name. A name met again keeps its
// first position and takes the new netlist. A JSON file (json_schematic_text)
// is read as the map of named netlists that Python hands over as text, by the
// same reader; any other as YAML. The first failure ends the call:
// IoError when a file cannot be read or is not UTF-8, ParseError with the
// reader's message (after the file's name) otherwise.
Result<RecursiveNetlist> load_schematic_specs(std::span<const SchematicSpec> specs);

// The same as the LVS run keeps them (lvs_schematics): a JSON file is read
// straight into that form, as its text would be.
Result<LvsSchematics> load_lvs_schematics(std::span<const SchematicSpec> specs);

// The JSON text of a schematic file: its text (less a byte-order mark) when
// its name ends in ".json", in any letter case, and the text begins with a
// JSON object; else nothing, and the text is read as YAML (which JSON
// mostly is), as a ".json" file holding YAML always has been.
std::optional<std::string_view> json_schematic_text(const std::filesystem::path& path, std::string_view text);

// The netlists of one schematic file's text (already read, valid UTF-8) as
// load_schematic_specs takes them from it, before merging; `spec` names a
// single netlist and its path and text tell JSON from YAML. Fails with a ParseError
// carrying the reader's message, or flat_netlist_message for a map that is
// the flat form of one netlist.
Result<RecursiveNetlist> read_schematic_text(std::string_view text, const SchematicSpec& spec);

// When the keys of what is read as a map of named netlists are those of one
// netlist ("instances" among them, or two of the six netlist keys): it is the
// flat form of one netlist, what gdsfactory's get_netlist() returns, which
// would be read as netlists named "instances", "ports" and so on, none of
// the circuit in them. The message saying so, for a JSON text from Python or
// a (YAML) file; nullopt for any other keys.
std::optional<std::string> flat_netlist_message(std::span<const std::string_view> keys, doc::Syntax syntax);
// The same for the top-level mapping of a YAML or JSON text; nullopt when
// the text is not one.
std::optional<std::string> flat_netlist_text_message(std::string_view text, doc::Syntax syntax);

// The file name less ".pic.yml" or ".pic.yaml" (exact, lower case); nothing
// when the path has no last component, it is not UTF-8, or neither suffix ends it.
std::optional<std::string> component_name_from_path(const std::filesystem::path& path);

// Whether the first line that is neither blank nor a "#" comment begins with
// one of the netlist keys "instances:", "connections:", "routes:", "nets:",
// "ports:", "placements:" (lines trimmed of Unicode white space).
bool is_single_netlist(std::string_view text);

}  // namespace zarvo::netlist
