// The ports of a component that are interchangeable with a given port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extract/port_group.hpp"

namespace zarvo::lvs {

using extract::PortGroup;

// The whole port list of the first group of `component` that holds `port`
// (stored order, repeats kept); `port` alone when there is none or the
// component is unknown.
std::vector<std::string> equivalence_group(std::optional<std::string_view> component, std::string_view port,
                                           const std::vector<PortGroup>& groups);

}  // namespace zarvo::lvs
