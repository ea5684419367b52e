#include "core/shorts/owner_registry.hpp"

#include <string_view>
#include <unordered_set>

#include "core/lvs/port_counts.hpp"

namespace zarvo::shorts {

namespace {

using netlist::InstancePort;

struct Connection {
    std::string_view own_port;
    std::string_view other_instance;
    std::string_view other_port;
};

struct PortViewHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
        size_t h = std::hash<std::string_view>{}(p.first);
        return h ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

// The netlist read once; every view points into it.
struct Working {
    std::vector<std::string_view> order;  // instances with a port count, first found first
    std::unordered_map<std::string_view, uint64_t> counts;
    std::unordered_map<std::string_view, std::vector<Connection>> connections;
    std::unordered_map<std::string_view, std::vector<std::string_view>> connected_ports;  // distinct, first found first

    explicit Working(const netlist::ExtractedNetlist& n, const extract::ComponentPortTable& table) {
        const lvs::PortCounts port_counts = lvs::instance_port_counts(n, table);
        counts.reserve(port_counts.size());
        order.reserve(port_counts.size());
        auto count = [&](std::string_view instance) {
            if (counts.contains(instance)) return;
            auto it = port_counts.find(instance);
            if (it == port_counts.end()) return;
            counts.emplace(instance, it->second);
            order.push_back(instance);
        };
        for (const auto& [name, component] : n.instances) count(name);
        std::unordered_set<std::pair<std::string_view, std::string_view>, PortViewHash> seen;
        auto connect = [&](const InstancePort& p) {
            count(p.instance);
            if (seen.emplace(p.instance, p.port).second) connected_ports[p.instance].push_back(p.port);
        };
        for (const netlist::Net& net : n.nets) {
            connect(net.p1);
            connect(net.p2);
            connections[net.p1.instance].push_back({net.p1.port, net.p2.instance, net.p2.port});
            connections[net.p2.instance].push_back({net.p2.port, net.p1.instance, net.p1.port});
        }
        for (const auto& [name, port] : n.ports) connect(port);
    }

    bool two_port(std::string_view instance) const {
        auto it = counts.find(instance);
        return it != counts.end() && it->second == 2;
    }
    const std::vector<Connection>* connections_of(std::string_view instance) const {
        auto it = connections.find(instance);
        return it == connections.end() ? nullptr : &it->second;
    }
    std::vector<InstancePort> connected_members(std::string_view instance) const {
        std::vector<InstancePort> out;
        if (auto it = connected_ports.find(instance); it != connected_ports.end()) {
            for (std::string_view port : it->second) out.push_back({std::string(instance), std::string(port)});
        }
        return out;
    }
};

}  // namespace

uint64_t OwnerRegistry::add(std::string name, std::vector<netlist::InstancePort> owner_members) {
    names.push_back(std::move(name));
    members.push_back(std::move(owner_members));
    return names.size() - 1;
}

OwnerRegistry build_owner_registry(const netlist::ExtractedNetlist& netlist,
                                   const extract::ComponentPortTable& port_table) {
    const Working w(netlist, port_table);
    OwnerRegistry r;
    r.index.reserve(w.order.size() + netlist.instances.size());

    // Instances whose count is not two own their shapes; their members are
    // the component's ports when it has a port list, else the ports they
    // are connected by.
    for (std::string_view instance : w.order) {
        if (w.two_port(instance)) continue;
        std::vector<InstancePort> members;
        auto component = netlist.instances.find(std::string(instance));
        const std::vector<std::string>* ports = nullptr;
        if (component != netlist.instances.end()) {
            if (auto it = port_table.find(component->second); it != port_table.end()) ports = &it->second;
        }
        if (ports) {
            for (const std::string& port : *ports) members.push_back({std::string(instance), port});
        } else {
            members = w.connected_members(instance);
        }
        r.index.insert_or_assign(std::string(instance), r.add(std::string(instance), std::move(members)));
    }

    // Chains: from each port of such an instance into a run of two-port
    // instances, each leaving by its other port, to the first instance that
    // is not two-port (closed) or until the run stops (open).
    std::unordered_set<std::string_view> visited;
    for (std::string_view start : w.order) {
        if (w.two_port(start)) continue;
        const std::vector<Connection>* from = w.connections_of(start);
        if (!from) continue;
        for (const Connection& first : *from) {
            if (!w.two_port(first.other_instance) || visited.contains(first.other_instance)) continue;
            std::string_view current = first.other_instance;
            std::string_view entry = first.other_port;
            std::vector<std::string_view> run;
            while (w.two_port(current) && !visited.contains(current)) {
                visited.insert(current);
                run.push_back(current);
                const std::vector<Connection>* next = w.connections_of(current);
                if (!next) break;
                const Connection* leave = nullptr;
                for (const Connection& c : *next) {
                    if (c.own_port != entry) {
                        leave = &c;
                        break;
                    }
                }
                if (!leave) break;
                current = leave->other_instance;
                entry = leave->other_port;
            }
            const bool closed = !w.two_port(current);
            std::string name = std::string(start) + "," + std::string(first.own_port) + " -> ";
            std::vector<InstancePort> members{{std::string(start), std::string(first.own_port)}};
            if (closed) {
                name += std::string(current) + "," + std::string(entry);
                members.push_back({std::string(current), std::string(entry)});
            } else {
                name += "...";
            }
            const uint64_t chain = r.add(std::move(name), std::move(members));
            for (std::string_view instance : run) r.index.insert_or_assign(std::string(instance), chain);
        }
    }

    // Two-port instances that no trace reached.
    for (std::string_view instance : w.order) {
        if (!w.two_port(instance) || r.index.contains(std::string(instance))) continue;
        r.index.emplace(std::string(instance), r.add(std::string(instance), w.connected_members(instance)));
    }

    // Everything else the netlist lists.
    for (const auto& [instance, component] : netlist.instances) {
        if (r.index.contains(instance)) continue;
        r.index.emplace(instance, r.add(instance, {}));
    }
    return r;
}

}  // namespace zarvo::shorts
