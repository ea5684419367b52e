// The ports of a component that are interchangeable with a given port.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extract/port_group.hpp"

namespace zarvo::lvs {

using extract::PortGroup;

// The layout cell a layout instance places, by the instance's name (as
// renamed for the comparison); nothing for a name no layout instance has.
using CellOf = std::function<std::optional<std::string_view>(std::string_view instance)>;

// Whether group `g` holds for an instance of `component`: a group recorded
// by one cell only where `cell`, the instance's cell when it is known, is
// that cell.
bool group_applies(const PortGroup& g, std::string_view component, std::optional<std::string_view> cell);

// The whole port list of the first group of `component` that holds `port`
// and applies to `cell` (stored order, repeats kept); `port` alone when
// there is none or the component is unknown.
std::vector<std::string> equivalence_group(std::optional<std::string_view> component, std::string_view port,
                                           const std::vector<PortGroup>& groups,
                                           std::optional<std::string_view> cell = std::nullopt);

// The cell of `instance` by `cell_of`, when given.
std::optional<std::string_view> cell_of_instance(const CellOf* cell_of, std::string_view instance);

}  // namespace zarvo::lvs
