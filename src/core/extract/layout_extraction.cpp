#include "core/extract/layout_extraction.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/extract/flattened_size.hpp"
#include "core/extract/placed_port.hpp"
#include "core/extract/port_grid.hpp"
#include "core/extract/port_matching.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/memory_budget.hpp"

namespace zarvo::extract {

using netlist::InstancePort;
using netlist::Result;

namespace {

// What extraction needs of a cell, worked out once however many instances
// place it.
struct CellInfo {
    std::string component;
    uint32_t index = 0;  // into the extraction's leaf cells
    bool flattened = false;
    const std::vector<gds::CellPort>* ports = nullptr;
    std::vector<uint32_t> port_names;  // by cell port: into the extraction's port names
    bool unique_port_names = true;
    uint64_t port_name_bytes = 0;  // of all its ports' names
    // The placed directions of the ports under the last placement's rotation
    // and mirroring: most placements of a cell share them.
    mutable std::vector<double> orientations;
    mutable double orientations_rotation = 0.0;
    mutable bool orientations_mirror = false;

    const std::vector<double>& placed_orientations(const InstanceTransform& t) const {
        // Compared bit for bit: a NaN rotation is never taken as the same.
        if (orientations.size() != ports->size() || t.mirror != orientations_mirror ||
            !(t.rotation == orientations_rotation)) {
            orientations.clear();
            for (const gds::CellPort& p : *ports) orientations.push_back(placed_orientation(t, p.rotation));
            orientations_rotation = t.rotation;
            orientations_mirror = t.mirror;
        }
        return orientations;
    }
};

// Registers the leaves: their components, placement points and placed ports.
// Instances are numbered by their name (the position of the name in the
// netlist's instances), and each port by its (instance, port) text, a key
// that keeps the text's first place and last location; numbers, not texts,
// are what matching and the tables below work with.
struct LeafRegistry {
    LeafRegistry(LayoutExtraction& o, ExtractionTables t)
        : out(o),
          tables(t),
          key_instance(o.port_places.instance),
          key_name_index(o.port_places.port),
          key_location(o.port_places.location) {}

    LayoutExtraction& out;
    ExtractionTables tables;
    std::vector<MatchPort> ports;
    std::vector<uint32_t> key_of;                    // by port
    std::vector<uint32_t>& key_instance;             // by key
    std::vector<uint32_t>& key_name_index;           // by key: into the port names
    std::vector<PortLocation>& key_location;         // by key, when kept
    std::vector<uint32_t> first_key, key_count;      // by instance: keys of its first placement
    std::unordered_map<uint32_t, std::vector<uint32_t>> later_keys;  // keys added by a name's later placements
    // By instance: its name and placement point, made into
    // out.instance_positions at the end under the instances' own index.
    std::vector<InstancePositionMap::value_type> positions;
    double last_rotation_degrees = 0.0;  // the rotation last placed, and its cosine and sine
    Rotation last_rotation = rotation_of(0.0);

    const std::string& instance_name(uint32_t id) const { return (out.netlist.instances.begin() + id)->first; }
    InstancePort port_text(size_t k) const {
        return InstancePort{instance_name(ports[k].instance), out.port_places.port_names[key_name_index[key_of[k]]]};
    }

    // Port names are numbered by their text: equal numbers, equal names.
    uint32_t new_key(uint32_t id, uint32_t name_index) {
        key_instance.push_back(id);
        key_name_index.push_back(name_index);
        if (tables.port_places) key_location.emplace_back();
        return static_cast<uint32_t>(key_instance.size() - 1);
    }

    // The key of (id, name) when a placement of the same name has one.
    std::optional<uint32_t> find_key(uint32_t id, uint32_t name_index) const {
        for (uint32_t k = first_key[id]; k < first_key[id] + key_count[id]; ++k)
            if (key_name_index[k] == name_index) return k;
        if (auto later = later_keys.find(id); later != later_keys.end())
            for (uint32_t k : later->second)
                if (key_name_index[k] == name_index) return k;
        return std::nullopt;
    }

    // Enters the instance under its name: its number, and whether the name is
    // new. A copy (a later instance of a name in its cell) is recorded as one.
    std::pair<uint32_t, bool> name(const std::string& name, const CellInfo& cell, const InstanceTransform& t,
                                   bool copy) {
        const double dbu = out.layout.dbu;
        auto [it, fresh] = out.netlist.instances.insert_or_assign(name, cell.component);
        const auto id = static_cast<uint32_t>(it - out.netlist.instances.begin());
        if (tables.instance_positions) {
            const std::pair point{static_cast<double>(t.x) * dbu, static_cast<double>(t.y) * dbu};
            const LeafPlacement placement{cell.index, t.mirror, t.rotation};
            if (fresh) {
                positions.emplace_back(name, point);
                out.leaf_placements.push_back(placement);
            } else {
                positions[id].second = point;  // a name placed again keeps its last point
                out.leaf_placements[id] = placement;
            }
        }
        if (copy && fresh) out.copies.push_back(id);
        return {id, fresh};
    }

    void add(const std::string& name, const CellInfo& cell, const InstanceTransform& t, bool copy) {
        auto [id, fresh] = this->name(name, cell, t, copy);
        place(id, fresh, cell, t);
    }

    // Places the ports of instance `id`, named before (`fresh` when first).
    void place(uint32_t id, bool fresh, const CellInfo& cell, const InstanceTransform& t) {
        const double dbu = out.layout.dbu;
        if (fresh) {
            first_key.push_back(static_cast<uint32_t>(key_instance.size()));
            key_count.push_back(0);
        }
        if (!cell.ports) return;
        if (!(t.rotation == last_rotation_degrees)) {
            last_rotation = rotation_of(t.rotation);
            last_rotation_degrees = t.rotation;
        }
        const std::vector<double>& orientations = cell.placed_orientations(t);
        for (size_t q = 0; q < cell.ports->size(); ++q) {
            const gds::CellPort& p = (*cell.ports)[q];
            auto [x, y] = place_point(t, last_rotation, p.x, p.y);
            ports.push_back(MatchPort{static_cast<double>(x) * dbu, static_cast<double>(y) * dbu, orientations[q],
                                      &p.port_type, id});
            std::optional<uint32_t> key;
            if (!fresh || !cell.unique_port_names) key = find_key(id, cell.port_names[q]);
            if (!key) {
                key = new_key(id, cell.port_names[q]);
                if (fresh)
                    ++key_count[id];
                else
                    later_keys[id].push_back(*key);
            }
            key_of.push_back(*key);
            if (tables.port_places) {
                std::optional<double> width;
                if (p.width) width = static_cast<double>(*p.width) * dbu;
                key_location[*key] = PortLocation{width, ports.back().x, ports.back().y};
            }
        }
    }
};

// The bytes of instance and port name the ports that are neither connected
// nor exported hold, and how many there are.
std::pair<uint64_t, uint64_t> open_port_size(const LeafRegistry& registry, const std::vector<char>& connected,
                                             const std::vector<char>& exported) {
    uint64_t count = 0, name_bytes = 0;
    const std::vector<uint32_t>& key_of = registry.key_of;
    for (size_t k = 0; k < registry.ports.size(); ++k) {
        const uint32_t key = key_of[k];
        if (connected[key] || exported[key]) continue;
        ++count;
        name_bytes += registry.instance_name(registry.ports[k].instance).size() +
                      registry.out.port_places.port_names[registry.key_name_index[key]].size();
    }
    return {count, name_bytes};
}

// Places the leaves and pairs their ports, by number; `finish(out,
// registry, pairs, connected, exported)` then makes the nets, and the open
// ports when `open_ports` (connected and exported by key).
template <class Finish>
Result<LayoutExtraction> extract_numbered(gds::GdsLayout layout, int64_t tolerance_nm, const HierarchySet& hierarchy,
                                          ExtractionTables tables, bool open_ports, const Finish& finish) {
    auto top_name = gds::the_top_cell(layout);
    if (!top_name) return std::unexpected(std::move(top_name.error()));

    LayoutExtraction out;
    out.layout = std::move(layout);
    auto top = out.layout.cells.find(*top_name);
    if (top == out.layout.cells.end()) return std::unexpected(netlist::cell_not_found(*top_name));

    // Flattening multiplies the instances of shared cells: refuse a layout
    // that would expand past the bound, or take more memory than there is,
    // before building any of them. What the instances and their ports will
    // take is checked once they are counted: by the flattening walk here,
    // else by the first pass below.
    FlattenedSize size;
    if (!hierarchy.empty()) {
        size = flattened_size(out.layout, top->second, hierarchy, gds::kMaxLayoutInstances);
        if (size.instances > gds::kMaxLayoutInstances) {
            return std::unexpected(netlist::gds_error("flattening the hierarchy of cell \"" + *top_name +
                                                      "\" takes the layout past " +
                                                      std::to_string(gds::kMaxLayoutInstances) + " instances"));
        }
    }

    // Many instances share a cell: look each cell up once. A first pass counts
    // the top cell's own leaves and ports so the big tables are sized once
    // instead of growing through millions of inserts.
    std::unordered_map<std::string_view, CellInfo> cell_info;
    std::unordered_map<std::string_view, uint32_t> port_name_numbers;
    // Instances of one cell tend to come together: the last few cells looked
    // up are compared before any name is hashed.
    std::array<std::pair<std::string_view, const CellInfo*>, 4> recent{};
    size_t recent_next = 0;
    auto info_of = [&](const std::string& cell) -> const CellInfo& {
        for (const auto& [name, known] : recent)
            if (known && name == cell) return *known;
        auto [it, fresh] = cell_info.try_emplace(cell);
        recent[recent_next++ % recent.size()] = {it->first, &it->second};
        if (fresh) {
            CellInfo& info = it->second;
            info.component = gds::component_name(out.layout, cell);
            info.index = static_cast<uint32_t>(out.leaf_cells.size());
            out.leaf_cells.push_back(cell);
            info.flattened = !hierarchy.empty() && hierarchy.contains(info.component);
            if (auto p = out.layout.cell_ports.find(cell); p != out.layout.cell_ports.end()) {
                info.ports = &p->second;
                std::unordered_set<std::string_view> names;
                for (const gds::CellPort& port : p->second) {
                    info.unique_port_names &= names.insert(port.name).second;
                    auto [number, fresh] = port_name_numbers.try_emplace(
                        port.name, static_cast<uint32_t>(out.port_places.port_names.size()));
                    if (fresh) out.port_places.port_names.push_back(port.name);
                    info.port_names.push_back(number->second);
                    info.port_name_bytes += port.name.size();
                }
            }
        }
        return it->second;
    };
    size_t leaf_count = 0, port_count = 0;
    std::vector<const CellInfo*> top_infos;  // by top-cell instance
    top_infos.reserve(top->second.instances.size());
    netlist::SparseInterruptCheck stop;
    for (const gds::CellInstance& inst : top->second.instances) {
        if (stop()) return std::unexpected(netlist::interrupted_error());
        const CellInfo& info = info_of(inst.cell);
        top_infos.push_back(&info);
        if (!info.flattened) {
            ++leaf_count;
            port_count += info.ports ? info.ports->size() : 0;
            if (hierarchy.empty())
                add_leaf(size, inst.name.size(), info.ports ? info.ports->size() : 0, info.port_name_bytes);
        }
    }
    // Ports multiply what an instance costs: a cell of a hundred ports placed
    // a million times is refused here, not by running out of memory.
    const uint64_t placing_cost = flattening_cost(size), budget = netlist::memory_budget();
    if (placing_cost > budget) {
        std::string what = hierarchy.empty() ? "the " + std::to_string(size.instances) + " instances of cell \"" +
                                                   *top_name + "\""
                                             : "flattening the hierarchy of cell \"" + *top_name + "\" into " +
                                                   std::to_string(size.instances) + " instances";
        if (size.ports > 0) what += " placing " + std::to_string(size.ports) + " ports";
        return std::unexpected(netlist::gds_error(what + " would take about " + netlist::byte_size_text(placing_cost) +
                                                  " of memory, more than the " + netlist::byte_size_text(budget) +
                                                  " there is"));
    }
    out.netlist.instances.reserve(leaf_count);

    LeafRegistry registry(out, tables);
    if (tables.instance_positions) {
        registry.positions.reserve(leaf_count);
        out.leaf_placements.reserve(leaf_count);
    }
    registry.ports.reserve(port_count);
    registry.key_of.reserve(port_count);
    registry.key_instance.reserve(port_count);
    registry.key_name_index.reserve(port_count);
    if (tables.port_places) registry.key_location.reserve(port_count);
    registry.first_key.reserve(leaf_count);
    registry.key_count.reserve(leaf_count);

    const LeafAction on_leaf = [&](const LeafInstance& leaf) {
        registry.add(leaf.name, info_of(leaf.cell), leaf.transform, leaf.copy);
    };
    const LeafAction on_branch = [&](const LeafInstance& branch) {
        const double dbu = out.layout.dbu;
        out.hierarchical_instances.insert_or_assign(
            branch.name, HierarchicalInstance{branch.cell, branch.component,
                                              {static_cast<double>(branch.transform.x) * dbu,
                                               static_cast<double>(branch.transform.y) * dbu},
                                              branch.transform.rotation, branch.transform.mirror});
    };
    if (hierarchy.empty()) {
        // Every instance a leaf: all are named first, then placed. Entering a
        // name waits on memory, once per instance, in tables of millions; in
        // a loop of their own those waits overlap.
        const auto& instances = top->second.instances;
        std::vector<std::pair<uint32_t, bool>> named;
        named.reserve(instances.size());
        for (size_t k = 0; k < instances.size() && !stop(); ++k)
            named.push_back(registry.name(instances[k].name, *top_infos[k], transform_of(instances[k]), instances[k].copy));
        for (size_t k = 0; k < instances.size() && !stop(); ++k)
            registry.place(named[k].first, named[k].second, *top_infos[k], transform_of(instances[k]));
    } else {
        for (size_t k = 0; k < top->second.instances.size() && !stop(); ++k) {
            const gds::CellInstance& inst = top->second.instances[k];
            const CellInfo& info = *top_infos[k];
            const InstanceTransform t = transform_of(inst);
            if (info.flattened) {
                if (out.layout.cells.contains(inst.cell))
                    on_branch(LeafInstance{inst.name, inst.cell, info.component, t, inst.copy});
                flatten_instances(out.layout, inst.cell, inst.name, t, hierarchy, on_leaf, &on_branch, inst.copy);
            } else {
                registry.add(inst.name, info, t, inst.copy);
            }
        }
    }

    if (auto stopped = netlist::interruption()) return std::unexpected(std::move(*stopped));
    std::vector<const CellInfo*>().swap(top_infos);
    // The cells are of no further use once the leaves are placed.
    if (!tables.layout) {
        cell_info.clear();
        decltype(out.layout.cells)().swap(out.layout.cells);
    }

    const std::vector<MatchPort>& ports = registry.ports;
    const std::vector<uint32_t>& key_of = registry.key_of;
    const size_t key_count = registry.key_instance.size();
    std::vector<std::pair<size_t, size_t>> pairs;
    std::vector<char> connected(key_count, 0);
    std::vector<char> exported(key_count, 0);
    // A port in one net is counted in what placing it costs; ports piled up
    // at one point pair every way, and the nets past one a port are bounded
    // by the memory left.
    const uint64_t max_pairs = netlist::saturating_add(ports.size() / 2, (budget - placing_cost) / kExtraNetBytes);
    bool piled_up = false;
    // Pairs the ports and binds the top ports over either lookup.
    // And ports piled up at one point are each other's candidates, pairing or
    // not: past a bound they are refused before any is looked at.
    const uint64_t max_tests = std::max(kMaxCandidateTests, netlist::saturating_mul(ports.size(), kCandidateTestsPerPort));
    std::optional<uint64_t> too_many_tests;
    auto match = [&](const auto& grid) {
        if (const uint64_t tests = candidate_tests(grid); tests > max_tests) {
            too_many_tests = tests;
            return;
        }
        auto found = connected_pairs(ports, grid, tolerance_nm, max_pairs);
        if (!found) {
            piled_up = true;
            return;
        }
        pairs = std::move(*found);
        drop_bridged_pairs(ports, pairs);
        for (auto [i, j] : pairs) connected[key_of[i]] = connected[key_of[j]] = 1;
        if (auto top_ports = out.layout.cell_ports.find(*top_name); top_ports != out.layout.cell_ports.end()) {
            std::vector<size_t> bound;
            out.netlist.ports = bind_top_ports(
                top_ports->second, ports, grid, out.layout.dbu, tolerance_nm,
                [&](size_t j) { return connected[key_of[j]] != 0; },
                [&](size_t j) { return registry.port_text(j); }, &bound);
            for (size_t j : bound) exported[key_of[j]] = 1;
        }
    };
    // The lookup goes before the nets are made: they are the largest part.
    if (auto sorted = CellSortedPorts::over(grid_positions(ports), tolerance_nm))
        match(*sorted);
    else
        match(PortGrid::over(grid_positions(ports), tolerance_nm));
    if (too_many_tests) {
        return std::unexpected(netlist::gds_error(
            "the " + std::to_string(ports.size()) + " ports of cell \"" + *top_name +
            "\" pile up so closely that matching them would compare " + std::to_string(*too_many_tests) +
            " pairs of ports, more than the " + std::to_string(max_tests) + " a layout of that many ports may ask for"));
    }
    if (piled_up) {
        return std::unexpected(netlist::gds_error(
            "the " + std::to_string(ports.size()) + " ports of cell \"" + *top_name +
            "\" lie so close together that they would pair into more than " + std::to_string(max_pairs) +
            " nets, which would take more than the " + netlist::byte_size_text(budget) + " of memory there is"));
    }
    if (auto stopped = netlist::interruption()) return std::unexpected(std::move(*stopped));
    // An open port is reported on its own, which costs more than one in a
    // net: how many there are is known only now.
    if (open_ports) {
        const auto [count, name_bytes] = open_port_size(registry, connected, exported);
        const uint64_t each = tables.port_places ? kOpenPlacedPortBytes : kOpenPortBytes;
        const uint64_t cost = netlist::saturating_add(netlist::saturating_mul(count, each),
                                                      netlist::saturating_mul(name_bytes, kOpenPortNameByteBytes));
        if (const uint64_t budget = netlist::memory_budget(); cost > budget) {
            return std::unexpected(netlist::gds_error(
                "the " + std::to_string(count) + " open ports of cell \"" + *top_name + "\" would take about " +
                netlist::byte_size_text(cost) + " of memory, more than the " + netlist::byte_size_text(budget) +
                " there is"));
        }
    }
    finish(out, registry, pairs, connected, exported);
    if (auto stopped = netlist::interruption()) return std::unexpected(std::move(*stopped));
    if (tables.instance_positions) {
        // Keyed and ordered as the instances: their index is reused rather
        // than every long flattened name hashed a second time.
        out.instance_positions = netlist::with_index_of<InstancePositionMap>(out.netlist.instances, registry.positions);
        std::vector<InstancePositionMap::value_type>().swap(registry.positions);
    }
    return out;
}

}  // namespace

Result<LayoutExtraction> extract_loaded_layout(gds::GdsLayout layout, int64_t tolerance_nm,
                                               const HierarchySet& hierarchy, ExtractionTables tables) {
    auto finish = [](LayoutExtraction& out, const LeafRegistry& registry,
                     const std::vector<std::pair<size_t, size_t>>& pairs, const std::vector<char>& connected,
                     const std::vector<char>& exported) {
        out.netlist.nets.reserve(pairs.size());
        out.net_instances.reserve(2 * pairs.size());
        for (auto [i, j] : pairs) {
            out.netlist.nets.push_back(netlist::Net{registry.port_text(i), registry.port_text(j)});
            out.net_instances.push_back(registry.ports[i].instance);
            out.net_instances.push_back(registry.ports[j].instance);
        }
        const std::vector<uint32_t>& key_of = registry.key_of;
        for (size_t k = 0; k < registry.ports.size(); ++k)
            if (!connected[key_of[k]] && !exported[key_of[k]]) out.open_ports.push_back(registry.port_text(k));
    };
    auto out = extract_numbered(std::move(layout), tolerance_nm, hierarchy, tables, true, finish);
    // Without the places the instance numbers are of no further use.
    if (out && !tables.port_places) out->port_places = PortPlaces{};
    return out;
}

Result<netlist::NumberedNetlist> extract_numbered_netlist(const std::filesystem::path& path, int64_t tolerance_nm) {
    auto layout = gds::load_gds_layout(path, gds::Shapes::Dropped);
    if (!layout) return std::unexpected(std::move(layout.error()));
    netlist::NumberedNetlist numbered;
    auto finish = [&](LayoutExtraction&, const LeafRegistry& registry,
                      const std::vector<std::pair<size_t, size_t>>& pairs, const std::vector<char>&,
                      const std::vector<char>&) {
        auto end = [&](size_t k) {
            return netlist::NumberedNetlist::End{registry.ports[k].instance,
                                                 registry.key_name_index[registry.key_of[k]]};
        };
        numbered.net_ends.reserve(2 * pairs.size());
        for (auto [i, j] : pairs) {
            numbered.net_ends.push_back(end(i));
            numbered.net_ends.push_back(end(j));
        }
    };
    auto out = extract_numbered(std::move(*layout), tolerance_nm, HierarchySet{},
                                ExtractionTables{false, false, false}, false, finish);
    if (!out) return std::unexpected(std::move(out.error()));
    numbered.instances = std::move(out->netlist.instances);
    numbered.ports = std::move(out->netlist.ports);
    numbered.port_names = std::move(out->port_places.port_names);
    return numbered;
}

void PortPlaces::add(uint32_t instance_position, std::string_view port_name, const PortLocation& at) {
    auto known = std::find(port_names.begin(), port_names.end(), port_name);
    instance.push_back(instance_position);
    port.push_back(static_cast<uint32_t>(known - port_names.begin()));
    if (known == port_names.end()) port_names.emplace_back(port_name);
    location.push_back(at);
}

PortLocationMap port_locations(const LayoutExtraction& extraction) {
    const PortPlaces& places = extraction.port_places;
    const auto& instances = extraction.netlist.instances;
    PortLocationMap out;
    out.reserve(places.size());
    netlist::SparseInterruptCheck stop;  // a stopped call does not use the map
    for (size_t k = 0; k < places.size() && !stop(); ++k) {
        out.insert_or_assign(InstancePort{(instances.begin() + places.instance[k])->first,
                                          places.port_names[places.port[k]]},
                             places.location[k]);
    }
    return out;
}

Result<LayoutExtraction> extract_layout(const std::filesystem::path& path, int64_t tolerance_nm,
                                        const HierarchySet& hierarchy, ExtractionTables tables) {
    auto layout = gds::load_gds_layout(path, tables.layout ? gds::Shapes::Kept : gds::Shapes::Dropped);
    if (!layout) return std::unexpected(std::move(layout.error()));
    return extract_loaded_layout(std::move(*layout), tolerance_nm, hierarchy, tables);
}

Result<netlist::ExtractedNetlist> extract_from_gds(const std::filesystem::path& path, int64_t tolerance_nm) {
    auto numbered = extract_numbered_netlist(path, tolerance_nm);
    if (!numbered) return std::unexpected(std::move(numbered.error()));
    return numbered->expanded();
}

}  // namespace zarvo::extract
