#include "core/netlist/layout_extraction.hpp"

#include <unordered_map>

#include "core/gds/base_cell_name.hpp"
#include "core/netlist/extracted_port.hpp"
#include "core/netlist/placed_port.hpp"
#include "core/netlist/port_grid.hpp"
#include "core/netlist/port_matching.hpp"

namespace zarvo::extract {

using netlist::InstancePort;
using netlist::Result;

namespace {

// Registers one leaf: its component, its placement point and its placed ports.
struct LeafRegistry {
    LayoutExtraction& out;
    std::vector<ExtractedPort>& ports;

    void add(const std::string& name, const std::string& cell, const std::string& component,
             const InstanceTransform& t) {
        const double dbu = out.layout.dbu;
        out.netlist.instances.insert_or_assign(name, component);
        out.instance_positions.insert_or_assign(
            name, std::pair{static_cast<double>(t.x) * dbu, static_cast<double>(t.y) * dbu});
        auto cell_ports = out.layout.cell_ports.find(cell);
        if (cell_ports == out.layout.cell_ports.end()) return;
        for (PlacedPort& p : transform_ports(cell_ports->second, t, dbu)) {
            out.port_locations.insert_or_assign(InstancePort{name, p.name}, PortLocation{p.width, p.x, p.y});
            ports.push_back(ExtractedPort{name, std::move(p.name), p.width, std::move(p.port_type), p.x, p.y,
                                          p.orientation});
        }
    }
};

}  // namespace

Result<LayoutExtraction> extract_loaded_layout(gds::GdsLayout layout, int64_t tolerance_nm,
                                               const HierarchySet& hierarchy) {
    auto top_name = gds::find_top_cell(layout);
    if (!top_name) return std::unexpected(netlist::cell_not_found("No cells found in GDS"));

    LayoutExtraction out;
    out.layout = std::move(layout);
    auto top = out.layout.cells.find(*top_name);
    if (top == out.layout.cells.end()) return std::unexpected(netlist::cell_not_found(*top_name));

    std::vector<ExtractedPort> ports;
    LeafRegistry registry{out, ports};
    const LeafAction on_leaf = [&](const LeafInstance& leaf) {
        registry.add(leaf.name, leaf.cell, leaf.component, leaf.transform);
    };
    // Many instances share a cell: normalise each cell name once.
    std::unordered_map<std::string_view, std::string> components;
    for (const gds::CellInstance& inst : top->second.instances) {
        auto [it, fresh] = components.try_emplace(inst.cell);
        if (fresh) it->second = gds::base_cell_name(inst.cell);
        const std::string& component = it->second;
        const InstanceTransform t = transform_of(inst);
        if (!hierarchy.empty() && hierarchy.contains(component))
            flatten_instances(out.layout, inst.cell, inst.name, t, hierarchy, on_leaf);
        else
            registry.add(inst.name, inst.cell, component, t);
    }

    const PortGrid grid = PortGrid::build(ports, tolerance_nm);
    out.netlist.nets = connect_ports(ports, grid, tolerance_nm);
    if (auto top_ports = out.layout.cell_ports.find(*top_name); top_ports != out.layout.cell_ports.end())
        out.netlist.ports =
            match_top_ports(top_ports->second, ports, grid, out.netlist.nets, out.layout.dbu, tolerance_nm);
    out.open_ports = find_open_ports(ports, out.netlist.nets, out.netlist.ports);
    return out;
}

Result<LayoutExtraction> extract_layout(const std::filesystem::path& path, int64_t tolerance_nm,
                                        const HierarchySet& hierarchy) {
    auto layout = gds::load_gds_layout(path);
    if (!layout) return std::unexpected(std::move(layout.error()));
    return extract_loaded_layout(std::move(*layout), tolerance_nm, hierarchy);
}

Result<netlist::ExtractedNetlist> extract_from_gds(const std::filesystem::path& path, int64_t tolerance_nm) {
    auto extraction = extract_layout(path, tolerance_nm, HierarchySet{});
    if (!extraction) return std::unexpected(std::move(extraction.error()));
    return std::move(extraction->netlist);
}

}  // namespace zarvo::extract
