/*
 * Builds a flat netlist from a loaded GDS layout. The top cell's instances are registered with
 * their placement points and placed ports, and with a hierarchy set, so are the leaves below the
 * components that set names. Ports that meet within tolerance then become nets. One PortGrid over
 * the collected ports serves both the pairing and the binding of the top cell's own ports. Each
 * port is flagged through its key, the index of its (instance, port) text in the port locations,
 * so ports joined by neither a net nor a top port are reported open.
 */
#include "core/netlist/layout_extraction.hpp"

#include <unordered_map>

#include "core/netlist/extracted_port.hpp"
#include "core/netlist/flattened_size.hpp"
#include "core/netlist/placed_port.hpp"
#include "core/netlist/port_grid.hpp"
#include "core/netlist/port_matching.hpp"

namespace zarvo::extract {

using netlist::InstancePort;
using netlist::Result;

namespace {

// Registers one leaf: its component, its placement point and its placed ports.
// Each port is numbered by its (instance, port) text: the position of that
// key in the port locations, which keeps one entry per text.
struct LeafRegistry {
    // The extraction being filled; its layout must already hold the cells and the dbu that the
    // added instances use.
    LayoutExtraction& out;
    // Ports in registration order; key_of runs parallel to it, holding for each port the index of
    // its (instance, port) entry in out.port_locations.
    std::vector<ExtractedPort>& ports;
    std::vector<size_t>& key_of;

    // Positions are the transform's integer offsets times dbu, so x 2000 at dbu 0.001 gives 2.0. A
    // cell with no recorded ports still becomes an instance, just without ports. Reusing a name
    // overwrites the instance, its position and any port location with the same text.
    void add(const std::string& name, const std::string& cell, const std::string& component,
             const InstanceTransform& t) {
        const double dbu = out.layout.dbu;
        out.netlist.instances.insert_or_assign(name, component);
        out.instance_positions.insert_or_assign(
            name, std::pair{static_cast<double>(t.x) * dbu, static_cast<double>(t.y) * dbu});
        auto cell_ports = out.layout.cell_ports.find(cell);
        if (cell_ports == out.layout.cell_ports.end()) return;
        for (PlacedPort& p : transform_ports(cell_ports->second, t, dbu)) {
            auto [it, fresh] =
                out.port_locations.insert_or_assign(InstancePort{name, p.name}, PortLocation{p.width, p.x, p.y});
            // The iterator's offset into port_locations is the key. A second port with the same
            // text finds the existing entry, so both share one key and the later location wins.
            key_of.push_back(static_cast<size_t>(it - out.port_locations.begin()));
            ports.push_back(ExtractedPort{name, std::move(p.name), p.width, std::move(p.port_type), p.x, p.y,
                                          p.orientation});
        }
    }
};

}  // namespace

Result<LayoutExtraction> extract_loaded_layout(gds::GdsLayout layout, int64_t tolerance_nm,
                                               const HierarchySet& hierarchy) {
    auto top_name = gds::find_top_cell(layout);
    if (!top_name) {
        // Every cell placed by another: the hierarchy loops back on itself.
        if (auto cycle = gds::find_reference_cycle(layout)) {
            std::string path;
            for (const std::string& name : *cycle) path += (path.empty() ? "" : " -> ") + name;
            return std::unexpected(netlist::gds_error("the cell hierarchy contains a cycle: " + path));
        }
        return std::unexpected(netlist::cell_not_found("No cells found in GDS"));
    }

    LayoutExtraction out;
    out.layout = std::move(layout);
    auto top = out.layout.cells.find(*top_name);
    if (top == out.layout.cells.end()) return std::unexpected(netlist::cell_not_found(*top_name));

    // Flattening multiplies the instances of shared cells: refuse a layout
    // that would expand past the bound before building any of them.
    if (!hierarchy.empty() &&
        flattened_instance_count(out.layout, top->second, hierarchy, gds::kMaxLayoutInstances) >
            gds::kMaxLayoutInstances) {
        // The count stops early once it passes kMaxLayoutInstances. It is skipped without a
        // hierarchy, since then nothing is flattened.
        return std::unexpected(netlist::gds_error("flattening the hierarchy of cell \"" + *top_name +
                                                  "\" takes the layout past " +
                                                  std::to_string(gds::kMaxLayoutInstances) + " instances"));
    }

    // Many instances share a cell: normalise each cell name once. A first pass
    // counts the top cell's own leaves and ports so the big tables are sized
    // once instead of growing through millions of inserts.
    struct CellInfo {
        std::string component;
        bool flattened = false;
        size_t port_count = 0;
    };
    // Keyed by views into the top cell's instance cell names, which live in out.layout for as long
    // as this map is used.
    std::unordered_map<std::string_view, CellInfo> cell_info;
    size_t leaf_count = 0, port_count = 0;
    for (const gds::CellInstance& inst : top->second.instances) {
        auto [it, fresh] = cell_info.try_emplace(inst.cell);
        if (fresh) {
            it->second.component = gds::component_name(out.layout, inst.cell);
            // A cell is flattened when its normalised component name, not its raw cell name, is in
            // the hierarchy set.
            it->second.flattened = !hierarchy.empty() && hierarchy.contains(it->second.component);
            if (auto p = out.layout.cell_ports.find(inst.cell); p != out.layout.cell_ports.end())
                it->second.port_count = p->second.size();
        }
        // Only unflattened top-level instances are counted, so leaves reached through flattening
        // grow the tables past these reservations.
        if (!it->second.flattened) {
            ++leaf_count;
            port_count += it->second.port_count;
        }
    }
    out.netlist.instances.reserve(leaf_count);
    out.instance_positions.reserve(leaf_count);
    out.port_locations.reserve(port_count);

    std::vector<ExtractedPort> ports;
    std::vector<size_t> key_of;
    ports.reserve(port_count);
    key_of.reserve(port_count);
    LeafRegistry registry{out, ports, key_of};
    // on_leaf registers each leaf found below a flattened instance; on_branch records each
    // flattened instance, with its cell, component and position only, in hierarchical_instances.
    const LeafAction on_leaf = [&](const LeafInstance& leaf) {
        registry.add(leaf.name, leaf.cell, leaf.component, leaf.transform);
    };
    const LeafAction on_branch = [&](const LeafInstance& branch) {
        const double dbu = out.layout.dbu;
        out.hierarchical_instances.insert_or_assign(
            branch.name, HierarchicalInstance{branch.cell, branch.component,
                                              {static_cast<double>(branch.transform.x) * dbu,
                                               static_cast<double>(branch.transform.y) * dbu}});
    };
    for (const gds::CellInstance& inst : top->second.instances) {
        const CellInfo& info = cell_info.at(inst.cell);
        const InstanceTransform t = transform_of(inst);
        if (info.flattened) {
            // The top instance itself is recorded as a branch only if its cell is defined in the
            // layout. Its leaves are then walked with its transform as the starting point.
            if (out.layout.cells.contains(inst.cell)) on_branch(LeafInstance{inst.name, inst.cell, info.component, t});
            flatten_instances(out.layout, inst.cell, inst.name, t, hierarchy, on_leaf, &on_branch);
        } else {
            registry.add(inst.name, inst.cell, info.component, t);
        }
    }

    // The grid holds positions in nanometres; connected_pairs yields index pairs into ports.
    const PortGrid grid = PortGrid::build(ports, tolerance_nm);
    const auto pairs = connected_pairs(ports, grid, tolerance_nm);
    // Flags are indexed by key, so every port sharing an (instance, port) text is marked when any
    // one of them is.
    std::vector<char> connected(out.port_locations.size(), 0);
    out.netlist.nets.reserve(pairs.size());
    for (auto [i, j] : pairs) {
        connected[key_of[i]] = connected[key_of[j]] = 1;
        out.netlist.nets.push_back(netlist::Net{InstancePort{ports[i].instance, ports[i].port},
                                                InstancePort{ports[j].instance, ports[j].port}});
    }
    std::vector<char> exported(out.port_locations.size(), 0);
    if (auto top_ports = out.layout.cell_ports.find(*top_name); top_ports != out.layout.cell_ports.end()) {
        std::vector<size_t> bound;
        // The predicate reports whether candidate port j is already in a net; the indexes of ports
        // bound to top ports come back in bound.
        out.netlist.ports = bind_top_ports(
            top_ports->second, ports, grid, out.layout.dbu, tolerance_nm,
            [&](size_t j) { return connected[key_of[j]] != 0; }, &bound);
        for (size_t j : bound) exported[key_of[j]] = 1;
    }
    // Open ports as find_open_ports gives them, by key instead of by text.
    for (size_t k = 0; k < ports.size(); ++k)
        if (!connected[key_of[k]] && !exported[key_of[k]])
            out.open_ports.push_back(InstancePort{ports[k].instance, ports[k].port});
    return out;
}

// Loading errors are passed through unchanged.
Result<LayoutExtraction> extract_layout(const std::filesystem::path& path, int64_t tolerance_nm,
                                        const HierarchySet& hierarchy) {
    auto layout = gds::load_gds_layout(path);
    if (!layout) return std::unexpected(std::move(layout.error()));
    return extract_loaded_layout(std::move(*layout), tolerance_nm, hierarchy);
}

// An empty hierarchy set flattens nothing, so only the top cell's direct instances are compared.
// Positions, port locations and open ports are dropped.
Result<netlist::ExtractedNetlist> extract_from_gds(const std::filesystem::path& path, int64_t tolerance_nm) {
    auto extraction = extract_layout(path, tolerance_nm, HierarchySet{});
    if (!extraction) return std::unexpected(std::move(extraction.error()));
    return std::move(extraction->netlist);
}

}  // namespace zarvo::extract
