#include "core/lvs/compare.hpp"

#include <algorithm>

#include <tsl/ordered_set.h>

namespace zarvo::lvs {

using netlist::ExtractedNetlist;

bool is_pass_through(const TraceContext& ctx, std::string_view instance) {
    return ctx.pass_through.contains(instance);
}

TraceContext make_trace_context(const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                                const PortCounts& port_counts) {
    TraceContext ctx;
    ctx.partners.reserve(layout.nets.size() * 2);
    for (const auto& [name, count] : port_counts) {
        if (count == 2 && !schematic.instances.contains(name)) ctx.pass_through.try_emplace(name);
    }
    auto note = [&](const InstancePort& p) {
        auto it = ctx.pass_through.find(p.instance);
        if (it != ctx.pass_through.end()) it->second.push_back(p.port);
    };
    for (const netlist::Net& net : layout.nets) {
        ctx.partners.insert_or_assign(PortRef(net.p1), PortRef(net.p2));
        ctx.partners.insert_or_assign(PortRef(net.p2), PortRef(net.p1));
        note(net.p1);
        note(net.p2);
    }
    for (const auto& [name, ip] : layout.ports) note(ip);
    return ctx;
}

std::optional<PortRef> follow_connection(const TraceContext& ctx, PortRef start) {
    auto first = ctx.partners.find(start);
    if (first == ctx.partners.end()) return std::nullopt;
    PortRef current = first->second;
    // Walks are short; a list does until one grows long.
    std::vector<PortRef> visited;
    std::unordered_set<PortRef, PortRefHash> visited_set;
    auto seen_before = [&](PortRef p) {
        if (visited_set.empty()) {
            if (std::ranges::find(visited, p) != visited.end()) return true;
            visited.push_back(p);
            if (visited.size() > 32) visited_set.insert(visited.begin(), visited.end());
            return false;
        }
        return !visited_set.insert(p).second;
    };
    while (true) {
        auto through = ctx.pass_through.find(current.instance);
        if (through == ctx.pass_through.end()) return current;
        if (visited.empty()) visited.push_back(start);
        if (seen_before(current)) return current;  // closed a loop
        const std::string_view* other = nullptr;
        for (const std::string_view& name : through->second) {
            if (name != current.port) {
                other = &name;
                break;
            }
        }
        if (!other) return std::nullopt;
        auto next = ctx.partners.find(PortRef(current.instance, *other));
        // The other port is only exported: the walk ends where it entered.
        if (next == ctx.partners.end()) return current;
        current = next->second;
    }
}

namespace {

PortRefPair normalised(PortRef a, PortRef b) {
    if (b < a) return {b, a};
    return {a, b};
}

void compare_instances(const ExtractedNetlist& s, const ExtractedNetlist& l, LvsResult& result) {
    for (const auto& [name, component] : s.instances) {
        auto it = l.instances.find(name);
        if (it == l.instances.end()) {
            result.instance_errors.push_back({InstanceMismatch::MissingInLayout{name, component}});
        } else if (it->second != component) {
            result.instance_errors.push_back(
                {InstanceMismatch::ComponentMismatch{name, component, it->second}});
        }
    }
    for (const auto& [name, component] : l.instances) {
        if (!s.instances.contains(name)) {
            result.instance_errors.push_back({InstanceMismatch::MissingInSchematic{name, component}});
        }
    }
}

void compare_ports(const ExtractedNetlist& s, const ExtractedNetlist& l, LvsResult& result) {
    for (const auto& [name, ip] : s.ports) {
        auto it = l.ports.find(name);
        if (it == l.ports.end()) {
            result.port_errors.push_back({PortMismatch::MissingInLayout{name, ip}});
        } else if (it->second != ip) {
            result.port_errors.push_back({PortMismatch::Mismatch{name, ip, it->second}});
        }
    }
    for (const auto& [name, lp] : l.ports) {
        if (!s.ports.contains(name)) {
            result.port_errors.push_back({PortMismatch::MissingInSchematic{name, lp}});
        }
    }
}

NetMismatch connection_error(MismatchKind kind, PortRef a, PortRef b) {
    NetMismatch m{kind, {}};
    m.ports.reserve(2);
    m.ports.push_back({a.owned()});
    m.ports.push_back({b.owned()});
    return m;
}

}  // namespace

LvsResult compare_netlists(const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                           const std::vector<InstancePort>& open_ports,
                           const ComponentPortTable& port_table) {
    const ExtractedNetlist& s = schematic;
    const ExtractedNetlist& l = layout;
    LvsResult result;

    const PortCounts port_counts = instance_port_counts(l, port_table);
    const TraceContext ctx = make_trace_context(s, l, port_counts);
    std::unordered_set<std::string_view> schematic_instances;
    schematic_instances.reserve(s.instances.size());
    for (const auto& [name, component] : s.instances) schematic_instances.insert(name);

    compare_instances(s, l, result);

    // Schematic connections the layout does not make.
    for (const netlist::Net& net : s.nets) {
        if (!l.instances.contains(net.p1.instance) || !l.instances.contains(net.p2.instance)) {
            continue;  // covered by the instance error
        }
        auto far = follow_connection(ctx, net.p1);
        if (far && *far == PortRef(net.p2)) continue;
        far = follow_connection(ctx, net.p2);
        if (far && *far == PortRef(net.p1)) continue;
        result.net_errors.push_back(connection_error(MismatchKind::MissingInLayout, net.p1, net.p2));
    }

    // Layout connections between schematic instances that no schematic net
    // holds, in the order they are first found.
    NetUnion schematic_nets(s.nets);
    tsl::ordered_set<PortRefPair, PairHash<PortRef, PortRefHash>> layout_pairs;
    for (const netlist::Net& net : l.nets) {
        PortRef start;
        if (schematic_instances.contains(net.p1.instance)) {
            start = net.p1;
        } else if (schematic_instances.contains(net.p2.instance)) {
            start = net.p2;
        } else {
            continue;
        }
        auto far = follow_connection(ctx, start);
        if (!far || !schematic_instances.contains(far->instance)) continue;
        layout_pairs.insert(normalised(start, *far));
    }
    for (const auto& [a, b] : layout_pairs) {
        if (!schematic_nets.joined(a, b)) {
            result.net_errors.push_back(connection_error(MismatchKind::MissingInSchematic, a, b));
        }
    }

    compare_ports(s, l, result);

    // Routing pieces are not errors.
    std::erase_if(result.instance_errors, [&](const InstanceMismatch& m) {
        return std::holds_alternative<InstanceMismatch::MissingInSchematic>(m.value) &&
               is_pass_through(ctx, m.name());
    });

    result.open_errors.reserve(open_ports.size());
    for (const InstancePort& p : open_ports) result.open_errors.push_back({p});

    result.update_ok();
    return result;
}

}  // namespace zarvo::lvs
