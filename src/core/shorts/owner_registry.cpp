#include "core/shorts/owner_registry.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_set>

namespace zarvo::shorts {

namespace {

using netlist::InstancePort;

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kNoCount = std::numeric_limits<uint64_t>::max();

// The port names an instance counts: a component's list from the table, or
// its cell's metadata ports.
struct PortList {
    const std::vector<std::string>* names = nullptr;
    const std::vector<gds::CellPort>* ports = nullptr;

    bool known() const { return names || ports; }
    size_t size() const { return names ? names->size() : ports->size(); }
    std::string_view operator[](size_t k) const { return names ? std::string_view((*names)[k]) : (*ports)[k].name; }
};

struct Connection {
    std::string_view own_port;
    uint32_t other;  // instance id
    std::string_view other_port;
};

// The netlist read once, every instance numbered in first-found order
// (netlist instances, then net ends, then exposed ports); views point into
// the netlist. Per-instance lists are laid out flat, each instance's entries
// in one range, so a large netlist costs a few allocations.
struct Working {
    const netlist::ExtractedNetlist& n;
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, uint32_t> others;  // instances named only by nets or exposed ports
    std::vector<uint64_t> counts;                           // kNoCount: none
    std::vector<PortList> table_ports;
    std::vector<uint32_t> connection_start;                 // instance -> its range in `connection_list`
    std::vector<Connection> connection_list;                // in net order
    std::vector<uint32_t> exposed_start;                    // instance -> its range in `exposed_list`
    std::vector<std::string_view> exposed_list;             // in exposed-port order

    uint32_t id(const std::string& name) {
        if (auto it = n.instances.find(name); it != n.instances.end()) {
            return static_cast<uint32_t>(it - n.instances.begin());
        }
        auto [it, fresh] = others.try_emplace(name, static_cast<uint32_t>(names.size()));
        if (fresh) names.push_back(name);
        return it->second;
    }

    // Lists by instance, laid out flat: counted, then filled in order.
    template <class T>
    static void lay_out(const std::vector<uint32_t>& keys, size_t count, std::vector<uint32_t>& start,
                        std::vector<T>& list) {
        start.assign(count + 1, 0);
        for (uint32_t k : keys) ++start[k + 1];
        for (size_t k = 0; k < count; ++k) start[k + 1] += start[k];
        list.resize(keys.size());
    }

    Working(const netlist::ExtractedNetlist& netlist, const extract::ComponentPortTable& table,
            const InstanceCellPorts* cell_ports)
        : n(netlist) {
        names.reserve(n.instances.size());
        for (const auto& [name, component] : n.instances) names.push_back(name);
        std::vector<uint32_t> ends;  // instance ids, p1 then p2 of each net
        ends.reserve(2 * n.nets.size());
        for (const netlist::Net& net : n.nets) {
            ends.push_back(id(net.p1.instance));
            ends.push_back(id(net.p2.instance));
        }
        std::vector<uint32_t> exposed;
        exposed.reserve(n.ports.size());
        for (const auto& [name, port] : n.ports) exposed.push_back(id(port.instance));
        const size_t count = names.size();

        lay_out(ends, count, connection_start, connection_list);
        std::vector<uint32_t> fill(connection_start.begin(), connection_start.end() - 1);
        for (size_t i = 0; i < n.nets.size(); ++i) {
            const netlist::Net& net = n.nets[i];
            const uint32_t a = ends[2 * i], b = ends[2 * i + 1];
            connection_list[fill[a]++] = {net.p1.port, b, net.p2.port};
            connection_list[fill[b]++] = {net.p2.port, a, net.p1.port};
        }
        lay_out(exposed, count, exposed_start, exposed_list);
        fill.assign(exposed_start.begin(), exposed_start.end() - 1);
        size_t e = 0;
        for (const auto& [name, port] : n.ports) exposed_list[fill[exposed[e++]]++] = port.port;

        // A component's port list gives the count; otherwise the distinct
        // ports an instance is named with in nets and exposed ports.
        counts.assign(count, kNoCount);
        table_ports.assign(count, {});
        size_t k = 0;
        for (const auto& [name, component] : n.instances) {
            const std::vector<gds::CellPort>* own = cell_ports && k < cell_ports->size() ? (*cell_ports)[k] : nullptr;
            if (own) {
                if (!own->empty()) table_ports[k].ports = own;
            } else if (auto it = table.find(component); it != table.end()) {
                table_ports[k].names = &it->second;
            }
            ++k;
        }
        std::vector<std::string_view> ports;
        for (k = 0; k < count; ++k) {
            if (table_ports[k].known()) {
                counts[k] = table_ports[k].size();
                continue;
            }
            connected_ports(static_cast<uint32_t>(k), ports);
            if (!ports.empty()) counts[k] = ports.size();
        }
    }

    // The distinct ports of an instance in nets (net order), then in exposed
    // ports; a few are checked in the list, many through a set, so that no
    // netlist makes this quadratic.
    void connected_ports(uint32_t k, std::vector<std::string_view>& out) const {
        out.clear();
        std::unordered_set<std::string_view> seen;
        auto add = [&](std::string_view port) {
            if (out.size() < 32) {
                if (std::find(out.begin(), out.end(), port) == out.end()) out.push_back(port);
                return;
            }
            if (seen.empty()) seen.insert(out.begin(), out.end());
            if (seen.insert(port).second) out.push_back(port);
        };
        for (const Connection& c : connections(k)) add(c.own_port);
        for (uint32_t i = exposed_start[k]; i < exposed_start[k + 1]; ++i) add(exposed_list[i]);
    }

    bool counted(uint32_t k) const { return counts[k] != kNoCount; }
    bool two_port(uint32_t k) const { return counts[k] == 2; }
    std::span<const Connection> connections(uint32_t k) const {
        return {connection_list.data() + connection_start[k], connection_list.data() + connection_start[k + 1]};
    }

    void connected_members(uint32_t k, std::vector<Member>& out) const {
        std::vector<std::string_view> ports;
        connected_ports(k, ports);
        out.clear();
        for (std::string_view port : ports) out.push_back({names[k], port});
    }
};

}  // namespace

uint64_t OwnerRegistry::add(std::string_view name, std::span<const Member> owner_members) {
    names.push_back(name);
    member_list.insert(member_list.end(), owner_members.begin(), owner_members.end());
    member_start.push_back(static_cast<uint32_t>(member_list.size()));
    return names.size() - 1;
}

uint64_t OwnerRegistry::add_named(std::string name, std::span<const Member> owner_members) {
    return add(made_names.emplace_back(std::move(name)), owner_members);
}

std::optional<uint64_t> OwnerRegistry::owner_of(const std::string& instance) const {
    if (netlist) {
        if (auto it = netlist->instances.find(instance); it != netlist->instances.end()) {
            return instance_owner[static_cast<size_t>(it - netlist->instances.begin())];
        }
    }
    if (auto it = other_owner.find(instance); it != other_owner.end()) return it->second;
    return std::nullopt;
}

std::vector<netlist::InstancePort> OwnerRegistry::owned_members(uint64_t owner) const {
    std::vector<netlist::InstancePort> out;
    out.reserve(member_start[owner + 1] - member_start[owner]);
    for (const Member& m : members(owner)) out.push_back(m.owned());
    return out;
}

std::string drawn_owner_name(std::string_view path) { return std::string(path) + " polygons"; }

InstanceCellPorts instance_cell_ports(const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist,
                                      const extract::HierarchySet& hierarchy,
                                      const std::unordered_map<std::string, std::string>& renames) {
    static const std::vector<gds::CellPort> kNoPorts;
    InstanceCellPorts out(netlist.instances.size(), nullptr);
    const auto top = gds::find_top_cell(layout);
    if (!top) return out;
    const auto cell = layout.cells.find(*top);
    if (cell == layout.cells.end()) return out;
    // Placements of one cell tend to come together: the last cell looked up
    // is kept.
    std::string_view last_cell;
    const std::vector<gds::CellPort>* last_ports = nullptr;
    auto place = [&](const std::string& name, const std::string& cell_name) {
        auto renamed = renames.find(name);
        auto it = netlist.instances.find(renamed == renames.end() ? name : renamed->second);
        if (it == netlist.instances.end()) return;
        if (last_ports == nullptr || cell_name != last_cell) {
            auto ports = layout.cell_ports.find(cell_name);
            last_ports = ports == layout.cell_ports.end() ? &kNoPorts : &ports->second;
            last_cell = cell_name;
        }
        out[static_cast<size_t>(it - netlist.instances.begin())] = last_ports;
    };
    const extract::LeafAction leaf = [&](const extract::LeafInstance& l) { place(l.name, l.cell); };
    for (const gds::CellInstance& inst : cell->second.instances) {
        if (!hierarchy.empty() && hierarchy.contains(gds::component_name(layout, inst.cell))) {
            extract::flatten_instances(layout, inst.cell, inst.name, extract::transform_of(inst), hierarchy, leaf);
        } else {
            place(inst.name, inst.cell);
        }
    }
    return out;
}

OwnerRegistry build_owner_registry(const netlist::ExtractedNetlist& netlist,
                                   const extract::ComponentPortTable& port_table,
                                   const InstanceCellPorts* cell_ports) {
    const Working w(netlist, port_table, cell_ports);
    const uint32_t n = static_cast<uint32_t>(w.names.size());
    OwnerRegistry r;
    std::vector<uint64_t> owner(n, kNoCount);
    r.names.reserve(n);
    r.member_start.reserve(n + 1);
    std::vector<Member> members;

    // Instances whose count is not two own their shapes; their members are
    // the component's ports when it has a port list, else the ports they
    // are connected by.
    for (uint32_t k = 0; k < n; ++k) {
        if (!w.counted(k) || w.two_port(k)) continue;
        if (const PortList& list = w.table_ports[k]; list.known()) {
            members.clear();
            for (size_t q = 0; q < list.size(); ++q) members.push_back({w.names[k], list[q]});
        } else {
            w.connected_members(k, members);
        }
        owner[k] = r.add(w.names[k], members);
    }

    // Chains: from each port of such an instance into a run of two-port
    // instances, each leaving by its other port, to the first instance that
    // is not two-port (closed) or until the run stops (open).
    std::vector<char> visited(n, 0);
    std::vector<uint32_t> run;
    for (uint32_t start = 0; start < n; ++start) {
        if (!w.counted(start) || w.two_port(start)) continue;
        for (const Connection& first : w.connections(start)) {
            if (!w.two_port(first.other) || visited[first.other]) continue;
            uint32_t current = first.other;
            std::string_view entry = first.other_port;
            run.clear();
            while (w.two_port(current) && !visited[current]) {
                visited[current] = 1;
                run.push_back(current);
                const Connection* leave = nullptr;
                for (const Connection& c : w.connections(current)) {
                    if (c.own_port != entry) {
                        leave = &c;
                        break;
                    }
                }
                if (!leave) break;
                current = leave->other;
                entry = leave->other_port;
            }
            const bool closed = !w.two_port(current);
            std::string name;
            name.reserve(w.names[start].size() + first.own_port.size() + w.names[current].size() + entry.size() + 6);
            name.append(w.names[start]).append(",").append(first.own_port).append(" -> ");
            members.assign({{w.names[start], first.own_port}});
            if (closed) {
                name.append(w.names[current]).append(",").append(entry);
                members.push_back({w.names[current], entry});
            } else {
                name.append("...");
            }
            const uint64_t chain = r.add_named(std::move(name), members);
            for (uint32_t k : run) owner[k] = chain;
        }
    }

    // Two-port instances that no trace reached.
    for (uint32_t k = 0; k < n; ++k) {
        if (!w.two_port(k) || owner[k] != kNoCount) continue;
        w.connected_members(k, members);
        owner[k] = r.add(w.names[k], members);
    }

    // Everything else the netlist lists (its instances come first in the numbering).
    for (uint32_t k = 0; k < netlist.instances.size(); ++k) {
        if (owner[k] == kNoCount) owner[k] = r.add(w.names[k], {});
    }

    r.netlist = &netlist;
    r.instance_owner.assign(owner.begin(), owner.begin() + static_cast<std::ptrdiff_t>(netlist.instances.size()));
    for (uint32_t k = static_cast<uint32_t>(netlist.instances.size()); k < n; ++k) {
        if (owner[k] != kNoCount) r.other_owner.emplace(w.names[k], owner[k]);
    }
    return r;
}

}  // namespace zarvo::shorts
