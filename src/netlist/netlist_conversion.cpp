/*
 * Converts one netlist between the GDSFactory form and the flat extracted form. Both
 * gf_to_extracted overloads name instances through expand_instance_names, which gives an array one
 * name per element. They gather nets in a fixed order: connections, then plain nets, then each
 * route's links, with the total reserved up front. The rvalue overload moves values and can reuse
 * the nets vector's storage. extracted_to_gf keeps only each instance's component.
 */
#include "netlist/netlist_conversion.hpp"

#include <charconv>

#include "netlist/interrupt.hpp"

namespace zarvo::netlist {

std::string array_element_name(std::string_view name, uint64_t column, uint64_t row) {
    char c[20], r[20];  // 2^64 - 1 has 20 digits
    auto cn = std::to_chars(c, c + sizeof c, column).ptr;
    auto rn = std::to_chars(r, r + sizeof r, row).ptr;
    std::string out;
    // The 3 extra bytes hold '<', '.' and '>': name "m", column 2, row 10 gives "m<2.10>", 1 + 1 +
    // 2 + 3 = 7 bytes.
    out.reserve(name.size() + static_cast<size_t>(cn - c) + static_cast<size_t>(rn - r) + 3);
    out += name;
    out += '<';
    out.append(c, cn);
    out += '.';
    out.append(r, rn);
    out += '>';
    return out;
}

OrderedMap<std::string, std::string> expand_instance_names(const OrderedMap<std::string, Instance>& instances) {
    OrderedMap<std::string, std::string> out;
    out.reserve(instances.size());
    // After an interrupt the loop stops and the partial map is returned.
    SparseInterruptCheck stop;  // a stopped call does not use the names
    for (const auto& [name, instance] : instances) {
        if (stop()) break;
        // An array that expands() rejects keeps its plain name, like a non-array instance.
        if (instance.array && instance.array->expands()) {
            for (uint64_t column = 0; column < instance.array->columns; ++column) {
                for (uint64_t row = 0; row < instance.array->rows; ++row) {
                    // Columns are outer and rows inner, so a 2 by 2 array gives <0.0>, <0.1>,
                    // <1.0>, <1.1>.
                    out.insert_or_assign(array_element_name(name, column, row), instance.component);
                }
            }
        } else {
            out.insert_or_assign(name, instance.component);
        }
    }
    return out;
}

namespace {

size_t net_count(const GfNetlist& n) {
    // Matches exactly what gf_to_extracted appends, so one reserve covers every push.
    size_t count = n.connections.size() + n.nets.size();
    for (const auto& [name, bundle] : n.routes) count += bundle.links.size();
    return count;
}

}  // namespace

ExtractedNetlist gf_to_extracted(const GfNetlist& netlist) {
    ExtractedNetlist out;
    out.instances = expand_instance_names(netlist.instances);
    out.nets.reserve(net_count(netlist));
    for (const auto& [from, to] : netlist.connections) out.nets.push_back({from, to});
    out.nets.insert(out.nets.end(), netlist.nets.begin(), netlist.nets.end());
    for (const auto& [name, bundle] : netlist.routes) {
        for (const auto& [from, to] : bundle.links) out.nets.push_back({from, to});
    }
    out.ports = netlist.ports;
    return out;
}

ExtractedNetlist gf_to_extracted(GfNetlist&& netlist) {
    ExtractedNetlist out;
    out.instances = expand_instance_names(netlist.instances);
    const size_t count = net_count(netlist);
    // Without connections before them the nets keep their own storage.
    if (netlist.connections.empty()) {
        out.nets = std::move(netlist.nets);
        // The source is reset so that the loop appending plain nets finds nothing and none is
        // added twice.
        netlist.nets = {};
    }
    // When the nets were taken over, this grows their storage to hold the connections and links
    // that follow.
    out.nets.reserve(count);
    // The ordered maps hand out their keys only as const; their values move.
    for (auto it = netlist.connections.begin(); it != netlist.connections.end(); ++it) {
        // Keys are copied, because the map only exposes them as const; the values are moved.
        out.nets.push_back({it->first, std::move(it.value())});
    }
    for (Net& net : netlist.nets) out.nets.push_back(std::move(net));
    for (auto route = netlist.routes.begin(); route != netlist.routes.end(); ++route) {
        Bundle& bundle = route.value();
        for (auto it = bundle.links.begin(); it != bundle.links.end(); ++it) {
            out.nets.push_back({it->first, std::move(it.value())});
        }
    }
    out.ports = std::move(netlist.ports);
    return out;
}

GfNetlist extracted_to_gf(ExtractedNetlist netlist) {
    GfNetlist out;
    out.instances.reserve(netlist.instances.size());
    for (auto it = netlist.instances.begin(); it != netlist.instances.end(); ++it) {
        Instance instance;
        // Every other instance field keeps its default.
        instance.component = std::move(it.value());
        out.instances.insert_or_assign(it->first, std::move(instance));
    }
    out.nets = std::move(netlist.nets);
    out.ports = std::move(netlist.ports);
    return out;
}

}  // namespace zarvo::netlist
