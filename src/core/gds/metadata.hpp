// The kfactory metadata parser. kfactory stores each cell's ports, pins and
// cross sections as property text on the references of the
// "$$$CONTEXT_INFO$$$" structure; this searches that text with the fixed
// metadata patterns, each field at a key of its record's own map (not inside
// a value such as a port's 'info'). It never fails: unreadable fields take
// defaults and unreadable entries are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gds/cell_pin.hpp"
#include "core/gds/cell_port.hpp"
#include "core/gds/gds_library.hpp"

namespace zarvo::gds {

// Micrometres per database unit assumed when a library does not say (1 nm).
inline constexpr double kDefaultDbu = 0.001;

// The ports of one metadata text, in the order of their entry headers. `dbu`
// converts the micrometre positions of 'dcplx_trans' placements (kDefaultDbu when
// it is not a positive finite number).
std::vector<CellPort> parse_ports(std::string_view text, double dbu = kDefaultDbu);

// The pins of one metadata text, in the order of their entry headers.
std::vector<CellPin> parse_pins(std::string_view text);

// Exact structure name -> the name of the function that made the cell, as
// kfactory records it ("kfactory:function_name"). gdsfactory's netlists name
// components after it, while the cell name may be cut short and hashed.
using CellFunctionMap = std::unordered_map<std::string, std::string>;

// Exact structure name -> the text of the settings kfactory records for the
// cell ("kfactory:settings", KLayout's variant text: {'layer'=>'M1',...}),
// read when needed (gds::parse_cell_settings).
using CellSettingsMap = std::unordered_map<std::string, std::string>;

// Reads the context structures of one library, in the order given, into the
// per-cell maps:
// - every structure reference describes the cell it refers to: a non-empty
//   port or pin list replaces that cell's earlier list; an empty one leaves it;
// - a port whose cross section is not defined in its own reference's text
//   takes the width from the cross sections defined on any element of the
//   context structures (kfactory 2.6 keeps them on one BOUNDARY), the later
//   definition of a name winning;
// - each cell's ports are put in kfactory's order, by port number ascending
//   (kfactory writes entries in descending text order of their keys: 9, 8,
//   ..., 2, 12, 11, 10, 1, 0); ports whose number does not convert follow,
//   in their file order;
// - each pin's port numbers become positions in that final port list: the
//   first port carrying the number, or, where none does, the number itself
//   taken as a position (files whose numbers are positions read as before).
// - with `cell_functions`, every reference that records a function name sets
//   that cell's entry, a later one replacing an earlier; `cell_settings`
//   likewise for the settings text.
// `dbu` that is not a positive finite number is taken as kDefaultDbu. Call it
// once per library, on maps that hold nothing yet: the last three steps apply
// to everything in them.
void read_context_info(const std::vector<const GdsStructure*>& contexts, CellPortMap& cell_ports,
                       CellPinMap& cell_pins, double dbu = kDefaultDbu, CellFunctionMap* cell_functions = nullptr,
                       CellSettingsMap* cell_settings = nullptr);

// The integer conversion of metadata fields: ASCII digits with an optional
// leading "+" (and "-" for signed types); anything else, or overflow, fails.
template <class T>
std::optional<T> parse_metadata_integer(std::string_view digits);

extern template std::optional<int32_t> parse_metadata_integer<int32_t>(std::string_view);
extern template std::optional<int64_t> parse_metadata_integer<int64_t>(std::string_view);
extern template std::optional<uint64_t> parse_metadata_integer<uint64_t>(std::string_view);

}  // namespace zarvo::gds
