/*
 * Collects each component's metadata port names from the layout into the table, then writes that
 * table as a mapping of names to sequences, with each size passed to the writer before its items.
 */
#include "core/extract/port_table.hpp"

namespace zarvo::extract {

ComponentPortTable ports_by_base_name(const gds::GdsLayout& layout) {
    ComponentPortTable table;
    for (const auto& [cell, ports] : layout.cell_ports) {
        std::string component = gds::component_name(layout, cell);
        // The first cell in file order wins; later cells that give the same component add nothing.
        if (table.contains(component)) continue;
        std::vector<std::string> names;
        names.reserve(ports.size());
        for (const gds::CellPort& p : ports) names.push_back(p.name);
        table.insert_or_assign(std::move(component), std::move(names));
    }
    return table;
}

void write_port_table(netlist::TextWriter& w, const ComponentPortTable& table) {
    w.begin_mapping(table.size());
    for (const auto& [component, ports] : table) {
        w.key(component);
        w.begin_sequence(ports.size());
        for (const std::string& port : ports) w.string(port);
        w.end_sequence();
    }
    w.end_mapping();
}

}  // namespace zarvo::extract
