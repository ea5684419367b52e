// A map of named GDSFactory netlists: one schematic or a whole hierarchy, in
// the order of the document it was read from or of the files it was loaded from.
#pragma once

#include <string>
#include <string_view>

#include "netlist/core_error.hpp"
#include "netlist/document.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

using RecursiveNetlist = OrderedMap<std::string, GfNetlist>;  // component name -> netlist

// One key per component, in map order; an empty map is written empty.
void serialize_recursive_netlist(TextWriter& w, const RecursiveNetlist& netlists);
Result<std::string> recursive_netlist_to_yaml(const RecursiveNetlist& netlists);
Result<std::string> recursive_netlist_to_json(const RecursiveNetlist& netlists);  // pretty
Result<std::string> recursive_netlist_to_json_compact(const RecursiveNetlist& netlists);

// A mapping from component name to netlist; a name given twice keeps its
// first position and its last netlist. In YAML an empty plain scalar is the
// empty map, and a name with nothing after it an empty netlist.
doc::ReadResult<RecursiveNetlist> read_recursive_netlist(const doc::Document& d, doc::NodeId id);

// Parse the text and read the map. A YAML text with no document at all fails.
doc::ReadResult<RecursiveNetlist> recursive_netlist_from_yaml(std::string_view text);
doc::ReadResult<RecursiveNetlist> recursive_netlist_from_json(std::string_view text);
// The same, keeping all of the records or only what the LVS comparison reads.
enum class SchematicDetail : bool;
doc::ReadResult<RecursiveNetlist> recursive_netlist_from_json(std::string_view text, SchematicDetail detail);

}  // namespace zarvo::netlist
