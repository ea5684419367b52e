// How many ports each instance of a flat netlist has.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/extract/port_table.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// Hashes std::string keys so that lookups can take a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Component name -> its port names, as the layout's metadata lists them.
using extract::ComponentPortTable;
// Instance name -> port count; callers only look names up.
using PortCounts = std::unordered_map<std::string, uint64_t, TextHash, std::equal_to<>>;

// An instance whose component is in the table counts the table's ports;
// any other instance named by a net end or an exposed port counts the
// distinct port names it is named with there. Others get no entry.
PortCounts instance_port_counts(const netlist::ExtractedNetlist& netlist,
                                const ComponentPortTable& port_table);

}  // namespace zarvo::lvs
