// The kfactory metadata parser. kfactory stores each cell's ports, pins and
// cross sections as property text on the references of the
// "$$$CONTEXT_INFO$$$" structure; this searches that text with the fixed
// metadata patterns. It never fails: unreadable fields take defaults and
// unreadable entries are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/gds/cell_pin.hpp"
#include "core/gds/cell_port.hpp"
#include "core/gds/gds_library.hpp"

namespace zarvo::gds {

// The ports of one metadata text, in the order of their entry headers.
std::vector<CellPort> parse_ports(std::string_view text);

// The pins of one metadata text, in the order of their entry headers.
std::vector<CellPin> parse_pins(std::string_view text);

// Reads every structure reference of the context structure: a non-empty port
// or pin list replaces the referenced cell's earlier list; an empty one
// leaves it.
void read_context_info(const GdsStructure& context, CellPortMap& cell_ports, CellPinMap& cell_pins);

// The integer conversion of metadata fields: ASCII digits with an optional
// leading "+" (and "-" for signed types); anything else, or overflow, fails.
template <class T>
std::optional<T> parse_metadata_integer(std::string_view digits);

extern template std::optional<int32_t> parse_metadata_integer<int32_t>(std::string_view);
extern template std::optional<int64_t> parse_metadata_integer<int64_t>(std::string_view);
extern template std::optional<uint64_t> parse_metadata_integer<uint64_t>(std::string_view);

}  // namespace zarvo::gds
