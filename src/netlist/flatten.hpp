// Flattening a hierarchy of named netlists into one flat netlist, the flat
// view of a whole map of netlists, and giving the flattened instances back
// the settings of the schematic instances they came from.
#pragma once

#include <optional>
#include <string_view>

#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// The flat netlist of `top`: every instance whose component is a key of
// `netlists` is replaced by that netlist's flattened contents, its inner names
// prefixed with the instance name and "~"; nets and ports that end on a port
// a sub-netlist exports are rewired to the inner instance port. Leaves at every
// depth have their arrays expanded; endpoints are never expanded. Only the
// top's ports become ports of the result. A `top` that is not a key gives the
// empty netlist.
//
// A hierarchy that contains itself, directly or through other netlists, fails
// with a ParseError naming the cycle ("A -> B -> A"). Deep hierarchies are
// walked without recursion.
//
// An array of a netlist's instances is flattened once under its plain name
// (NetlistArrays::Once), or, for the comparison with a layout, whose array
// references place every element (NetlistArrays::Expanded), once per element
// under the element's name (arr<1.0>~inner): nets and ports then reach the
// elements' exported ports as arr<1.0>,port.
enum class NetlistArrays : bool { Once, Expanded };
Result<ExtractedNetlist> flatten_netlist(const RecursiveNetlist& netlists, std::string_view top,
                                         NetlistArrays arrays = NetlistArrays::Once);

// The netlist a flat view of the map starts from: the one named `top` when
// it is a key, else the first; end() for an empty map.
RecursiveNetlist::const_iterator top_netlist(const RecursiveNetlist& netlists, std::optional<std::string_view> top);

// The flat view of a map of netlists: nothing for an empty map; a single
// netlist converted as it stands (whatever its key, without flattening);
// of several, the top_netlist flattened through the others. Fails only as
// flatten_netlist does. The second form moves a single netlist out of the
// map instead of copying it.
Result<ExtractedNetlist> flat_view(const RecursiveNetlist& netlists, std::optional<std::string_view> top = {},
                                   NetlistArrays arrays = NetlistArrays::Once);
Result<ExtractedNetlist> flat_view(RecursiveNetlist&& netlists, std::optional<std::string_view> top = {});

// For every instance of `netlist` (typically extracted_to_gf of a flattened
// netlist), follows its "~"-separated name from `top` down through the
// components of `netlists` and copies the settings and virtual flag of the
// schematic instance it names. Names whose path breaks off (array element
// names among them) are left unchanged, and so is everything when `top` is
// not a key.
void restore_instance_settings(GfNetlist& netlist, const RecursiveNetlist& netlists, std::string_view top);

}  // namespace zarvo::netlist
