/*
 * Maps each base cell name in a layout to the port names of one of its cells, kept in port order.
 */
#include "core/netlist/port_table.hpp"

#include "core/gds/base_cell_name.hpp"

namespace zarvo::extract {

ComponentPortTable ports_by_base_name(const gds::GdsLayout& layout) {
    ComponentPortTable table;
    for (const auto& [cell, ports] : layout.cell_ports) {
        std::string component = gds::base_cell_name(cell);
        // Among cells that share a base name, only the first one reached keeps its port list, and
        // later ones are skipped.
        if (table.contains(component)) continue;
        std::vector<std::string> names;
        names.reserve(ports.size());
        for (const gds::CellPort& p : ports) names.push_back(p.name);
        table.insert_or_assign(std::move(component), std::move(names));
    }
    return table;
}

}  // namespace zarvo::extract
