/*
 * Gives the ports interchangeable with a component's port: those of the first group that matches
 * and lists it, else the port alone. A group matches on its component when its cell is empty, no
 * cell is given, or the cells agree.
 */
#include "core/lvs/equivalence_group.hpp"

#include <algorithm>

namespace zarvo::lvs {

bool group_applies(const PortGroup& g, std::string_view component, std::optional<std::string_view> cell) {
    return g.component == component && (g.cell.empty() || !cell || g.cell == *cell);
}

std::vector<std::string> equivalence_group(std::optional<std::string_view> component, std::string_view port,
                                           const std::vector<PortGroup>& groups, std::optional<std::string_view> cell) {
    if (component) {
        for (const PortGroup& g : groups) {
            if (group_applies(g, *component, cell) && std::ranges::find(g.ports, port) != g.ports.end())
                return g.ports;
        }
    }
    return {std::string(port)};
}

std::optional<std::string_view> cell_of_instance(const CellOf* cell_of, std::string_view instance) {
    // An empty function object also yields nothing instead of being called.
    if (!cell_of || !*cell_of) return std::nullopt;
    return (*cell_of)(instance);
}

}  // namespace zarvo::lvs
