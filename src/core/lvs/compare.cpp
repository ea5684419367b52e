#include "core/lvs/compare.hpp"

#include <algorithm>

#include <tsl/ordered_set.h>

#include "core/shorts/union_find.hpp"

namespace zarvo::lvs {

using netlist::ExtractedNetlist;

bool is_pass_through(const TraceContext& ctx, std::string_view instance) {
    auto it = ctx.instance_ids.find(instance);
    return it != ctx.instance_ids.end() && (ctx.instance_flags[it->second] & TraceContext::kPassThrough);
}

TraceContext make_trace_context(const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                                const PortCounts& port_counts) {
    TraceContext ctx;
    size_t port_estimate = 2 * (layout.nets.size() + schematic.nets.size()) + layout.ports.size();
    ctx.ports.reserve(port_estimate);
    ctx.port_instance.reserve(port_estimate);
    ctx.port_ids.reserve(port_estimate);
    ctx.instance_ids.reserve(layout.instances.size() + schematic.instances.size());

    auto instance_id = [&](std::string_view name) {
        auto [it, created] = ctx.instance_ids.try_emplace(name, static_cast<uint32_t>(ctx.instance_flags.size()));
        if (created) {
            uint8_t flags = 0;
            std::string key(name);
            bool in_schematic = schematic.instances.contains(key);
            if (in_schematic) flags |= TraceContext::kInSchematic;
            if (layout.instances.contains(key)) flags |= TraceContext::kInLayout;
            auto count = port_counts.find(name);
            if (count != port_counts.end() && count->second == 2 && !in_schematic) flags |= TraceContext::kPassThrough;
            ctx.instance_flags.push_back(flags);
            ctx.used_ports.emplace_back();
        }
        return it->second;
    };
    auto port_id = [&](const InstancePort& p) {
        auto [it, created] = ctx.port_ids.try_emplace(PortRef(p), static_cast<uint32_t>(ctx.ports.size()));
        if (created) {
            ctx.ports.emplace_back(p);
            ctx.port_instance.push_back(instance_id(p.instance));
        }
        return it->second;
    };
    auto note_use = [&](uint32_t port) {
        uint32_t instance = ctx.port_instance[port];
        if (ctx.instance_flags[instance] & TraceContext::kPassThrough) ctx.used_ports[instance].push_back(port);
    };

    // Every layout instance, so that unconnected routing pieces are known too.
    for (const auto& [name, component] : layout.instances) instance_id(name);
    ctx.layout_nets.reserve(layout.nets.size());
    for (const netlist::Net& net : layout.nets) {
        uint32_t a = port_id(net.p1);
        uint32_t b = port_id(net.p2);
        ctx.layout_nets.emplace_back(a, b);
        note_use(a);
        note_use(b);
    }
    for (const auto& [name, ip] : layout.ports) note_use(port_id(ip));
    ctx.partner.assign(ctx.ports.size(), kNoPort);
    for (auto [a, b] : ctx.layout_nets) {
        ctx.partner[a] = b;
        ctx.partner[b] = a;
    }
    ctx.schematic_nets.reserve(schematic.nets.size());
    for (const netlist::Net& net : schematic.nets) ctx.schematic_nets.emplace_back(port_id(net.p1), port_id(net.p2));
    ctx.partner.resize(ctx.ports.size(), kNoPort);
    return ctx;
}

uint32_t follow_connection(const TraceContext& ctx, uint32_t start) {
    if (start == kNoPort) return kNoPort;
    uint32_t current = ctx.partner[start];
    if (current == kNoPort) return kNoPort;
    // Walks are short; a list does until one grows long.
    std::vector<uint32_t> visited;
    std::unordered_set<uint32_t> visited_set;
    auto seen_before = [&](uint32_t p) {
        if (visited_set.empty()) {
            if (std::ranges::find(visited, p) != visited.end()) return true;
            visited.push_back(p);
            if (visited.size() > 32) visited_set.insert(visited.begin(), visited.end());
            return false;
        }
        return !visited_set.insert(p).second;
    };
    while (true) {
        uint32_t instance = ctx.port_instance[current];
        if (!(ctx.instance_flags[instance] & TraceContext::kPassThrough)) return current;
        if (visited.empty()) visited.push_back(start);
        if (seen_before(current)) return current;  // closed a loop
        uint32_t other = kNoPort;
        for (uint32_t p : ctx.used_ports[instance]) {
            if (p != current) {
                other = p;
                break;
            }
        }
        if (other == kNoPort) return kNoPort;
        // The other port is only exported: the walk ends where it entered.
        if (ctx.partner[other] == kNoPort) return current;
        current = ctx.partner[other];
    }
}

std::optional<PortRef> follow_connection(const TraceContext& ctx, PortRef start) {
    auto it = ctx.port_ids.find(start);
    if (it == ctx.port_ids.end()) return std::nullopt;
    uint32_t far = follow_connection(ctx, it->second);
    if (far == kNoPort) return std::nullopt;
    return ctx.ports[far];
}

namespace {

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

    compare_instances(s, l, result);

    // Schematic connections the layout does not make.
    for (size_t k = 0; k < s.nets.size(); ++k) {
        auto [a, b] = ctx.schematic_nets[k];
        if (!ctx.has(a, TraceContext::kInLayout) || !ctx.has(b, TraceContext::kInLayout)) {
            continue;  // covered by the instance error
        }
        if (follow_connection(ctx, a) == b || follow_connection(ctx, b) == a) continue;
        result.net_errors.push_back(connection_error(MismatchKind::MissingInLayout, s.nets[k].p1, s.nets[k].p2));
    }

    // Which ports share a schematic net. A port in no schematic net stays a
    // singleton, so it is joined to no other.
    shorts::UnionFind schematic_nets(ctx.ports.size());
    for (auto [a, b] : ctx.schematic_nets) schematic_nets.unite(a, b);
    auto joined = [&](uint32_t a, uint32_t b) { return a != b && schematic_nets.find(a) == schematic_nets.find(b); };

    // Layout connections between schematic instances that no schematic net
    // holds, in the order they are first found, smaller port first.
    tsl::ordered_set<uint64_t> layout_pairs;
    for (auto [p1, p2] : ctx.layout_nets) {
        uint32_t start;
        if (ctx.has(p1, TraceContext::kInSchematic)) start = p1;
        else if (ctx.has(p2, TraceContext::kInSchematic)) start = p2;
        else continue;
        uint32_t far = follow_connection(ctx, start);
        if (far == kNoPort || !ctx.has(far, TraceContext::kInSchematic)) continue;
        uint32_t lo = start, hi = far;
        if (ctx.ports[hi] < ctx.ports[lo]) std::swap(lo, hi);
        layout_pairs.insert(uint64_t{lo} << 32 | hi);
    }
    for (uint64_t pair : layout_pairs) {
        auto a = static_cast<uint32_t>(pair >> 32);
        auto b = static_cast<uint32_t>(pair);
        if (!joined(a, b)) {
            result.net_errors.push_back(connection_error(MismatchKind::MissingInSchematic, ctx.ports[a], ctx.ports[b]));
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
