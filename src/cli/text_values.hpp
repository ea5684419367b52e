// Parsers for the structured texts of the repeatable lvs options. The
// parser checks each value with them while it parses, so that a value that
// does not parse is a usage error: skipped, it would let the run check less
// than it was asked to. A failure says what form was expected.
// "Trimmed" removes Unicode white space, not only blanks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/extract/port_group.hpp"
#include "core/shorts/layer_spec.hpp"

namespace zarvo::cli {

// A signed 32-bit decimal: optional sign, one or more ASCII digits, nothing else.
std::optional<int32_t> parse_i32(std::string_view text);

// "a,b" with both numbers trimmed. No message.
std::optional<std::pair<int32_t, int32_t>> parse_layer_pair(std::string_view text);

// What a value was expected to be, for the usage error that names the
// option and the value.
using ValueError = std::string;

// "layer,datatype", both from 0 to 65535 (what a GDS file can hold).
std::expected<shorts::LayerSpec, ValueError> parse_short_layer(std::string_view text);

// "l1,d1:l2,d2", each number from 0 to 65535.
std::expected<shorts::LayerPair, ValueError> parse_connected_layers(std::string_view text);

// Whether a value of --equivalent-ports is "auto", trimmed.
bool is_auto_value(std::string_view text);

// "component:port1,port2,..." (a value of --equivalent-ports other than
// "auto") with at least two ports; the component and the ports trimmed.
std::expected<extract::PortGroup, ValueError> parse_port_group(std::string_view text);

// A value of --equivalent-ports: "auto" or a group.
std::optional<ValueError> equivalent_ports_value_problem(std::string_view text);

// --remove-twoports: nullopt (every two-port instance) for exactly "all" in
// any ASCII letter case, untrimmed; otherwise the set of the comma-separated
// names, each trimmed, empty names included.
std::optional<std::unordered_set<std::string>> parse_twoport_filter(std::string_view text);

}  // namespace zarvo::cli
