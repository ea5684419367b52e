// Parsers for the structured texts of the repeatable lvs options. None of
// them fails the command: a value that does not parse gives nullopt, and
// some shapes append one warning line to `warnings` for the caller to print.
// "Trimmed" removes Unicode white space, not only blanks.
#pragma once

#include <cstdint>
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

// "layer,datatype"; warns when the text is not two comma-separated pieces.
std::optional<shorts::LayerSpec> parse_short_layer(std::string_view text, std::string& warnings);

// "l1,d1:l2,d2"; warns when the text is not two colon-separated pieces.
std::optional<shorts::LayerPair> parse_connected_layers(std::string_view text,
                                                        std::string& warnings);

// "component:port1,port2,..." (a value of --equivalent-ports other than
// "auto"); no message without a ":", a warning when fewer than two ports.
std::optional<extract::PortGroup> parse_port_group(std::string_view text, std::string& warnings);

// --remove-twoports: nullopt (every two-port instance) for exactly "all" in
// any ASCII letter case, untrimmed; otherwise the set of the comma-separated
// names, each trimmed, empty names included.
std::optional<std::unordered_set<std::string>> parse_twoport_filter(std::string_view text);

}  // namespace zarvo::cli
