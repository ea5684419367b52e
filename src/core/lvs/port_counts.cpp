/*
 * Counts each instance's ports, from the component port table where it lists the component,
 * otherwise from the distinct port names the netlist uses for it.
 */
#include "core/lvs/port_counts.hpp"

#include <string_view>
#include <unordered_set>

namespace zarvo::lvs {

PortCounts instance_port_counts(const netlist::ExtractedNetlist& netlist,
                                const ComponentPortTable& port_table) {
    PortCounts counts;
    counts.reserve(netlist.instances.size());
    for (const auto& [name, component] : netlist.instances) {
        auto it = port_table.find(component);
        if (it != port_table.end()) counts.insert_or_assign(name, it->second.size());
    }

    // Instances without a declared count: the distinct ports they are named with.
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> connected;
    auto add = [&](const netlist::InstancePort& p) {
        // A count taken from the table is never replaced.
        if (counts.contains(p.instance)) return;
        connected[p.instance].insert(p.port);
    };
    for (const netlist::Net& net : netlist.nets) {
        add(net.p1);
        add(net.p2);
    }
    for (const auto& [name, port] : netlist.ports) add(port);
    // For example, an instance named with ports a and b on nets and with a as an exposed port
    // counts 2.
    for (const auto& [instance, ports] : connected) counts.emplace(std::string(instance), ports.size());
    return counts;
}

}  // namespace zarvo::lvs
