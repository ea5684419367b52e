#include "core/lvs/compare.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <tsl/ordered_set.h>

#include "core/shorts/union_find.hpp"
#include "netlist/interrupt.hpp"

namespace zarvo::lvs {

using netlist::ExtractedNetlist;

namespace {

// The port of an instance by the number of its name.
std::optional<uint32_t> chained_port(const TraceContext& ctx, uint32_t instance, std::string_view port,
                                     uint32_t name) {
    if (ctx.port_count[instance] > TraceContext::kChainedPorts) return ctx.ids.find(instance + 1, port);
    for (uint32_t q = ctx.port_head[instance]; q != kNoPort; q = ctx.port_next[q])
        if (ctx.port_name[q] == name) return q;
    return std::nullopt;
}

std::optional<uint32_t> chained_port(const TraceContext& ctx, uint32_t instance, std::string_view port) {
    auto name = ctx.port_name_ids.find(0, port);
    if (!name) return std::nullopt;  // no port has that name
    return chained_port(ctx, instance, port, *name);
}

// Where a name stands among the layout's instances: its id when layout
// instances are numbered by position.
std::optional<uint32_t> layout_position(const netlist::OrderedMap<std::string, std::string>& instances,
                                        const std::string& name) {
    auto it = instances.find(name);
    if (it == instances.end()) return std::nullopt;
    return static_cast<uint32_t>(it - instances.begin());
}

// The id of an instance name, or nothing.
std::optional<uint32_t> instance_number(const TraceContext& ctx, std::string_view name) {
    if (ctx.layout_instances)
        if (auto at = layout_position(*ctx.layout_instances, std::string(name))) return at;
    return ctx.ids.find(0, name);
}

}  // namespace

std::optional<uint32_t> find_port(const TraceContext& ctx, PortRef p) {
    auto instance = instance_number(ctx, p.instance);
    if (!instance) return std::nullopt;
    return chained_port(ctx, *instance, p.port);
}

bool is_pass_through(const TraceContext& ctx, std::string_view instance) {
    auto id = instance_number(ctx, instance);
    return id && (ctx.instance_flags[*id] & TraceContext::kPassThrough);
}

namespace {

// The context, with `two_ports(context so far, id, name)` telling whether an
// instance has exactly two ports. It is asked once the layout's nets and
// exported ports are numbered, for every instance known by then, and for any
// later one as it comes; instances of the schematic never pass through.
// The schematic's nets are `snets`, numbered against its instances.
// `net_instances`, when given, holds each layout net end's instance position.
template <class TwoPorts>
TraceContext build_context(const ExtractedNetlist& schematic, const SchematicNets& snets,
                           const ExtractedNetlist& layout, TwoPorts&& two_ports,
                           const std::vector<uint32_t>* net_instances = nullptr) {
    TraceContext ctx;
    size_t port_estimate = 2 * (layout.nets.size() + snets.nets.size()) + layout.ports.size();
    ctx.ports.reserve(port_estimate);
    ctx.port_instance.reserve(port_estimate);
    // Given the layout's net ends by position, layout instances are looked up
    // in the layout's own map and the table holds only the other names: few,
    // when the schematic matches. Else the two netlists mostly name the same
    // instances: sized for the larger, the table grows only when they differ
    // widely.
    const bool by_position = net_instances && net_instances->size() == 2 * layout.nets.size();
    if (by_position) ctx.layout_instances = &layout.instances;
    ctx.ids = NameIndex(by_position ? 0 : std::max(layout.instances.size(), schematic.instances.size()));
    ctx.port_next.reserve(port_estimate);
    ctx.port_name.reserve(port_estimate);
    ctx.instance_flags.reserve(layout.instances.size() + schematic.instances.size());

    // Every layout instance, so that unconnected routing pieces are known
    // too, then the schematic's; a name first seen in a net or an exported
    // port is in neither.
    std::vector<std::string_view> instance_names;  // by id
    instance_names.reserve(layout.instances.size() + schematic.instances.size());
    constexpr size_t kAhead = 16;
    for (auto it = layout.instances.begin(); it != layout.instances.end(); ++it) {
        const std::string& name = it->first;
        if (!by_position) {
            if (layout.instances.end() - it > static_cast<std::ptrdiff_t>(kAhead))
                ctx.ids.prefetch(0, (it + kAhead)->first);
            ctx.ids.insert(0, name, static_cast<uint32_t>(ctx.instance_flags.size()));
        }
        ctx.instance_flags.push_back(TraceContext::kInLayout);
        instance_names.push_back(name);
    }
    if (netlist::interrupted()) return ctx;  // a stopped call does not use it
    // The id of a name new to the context, or of one it knows.
    auto number = [&](std::string_view name) {
        return ctx.ids.insert(0, name, static_cast<uint32_t>(ctx.instance_flags.size()));
    };
    ctx.schematic_instance_ids.reserve(schematic.instances.size());
    for (auto it = schematic.instances.begin(); it != schematic.instances.end(); ++it) {
        const std::string& name = it->first;
        std::pair<uint32_t, bool> known;
        if (auto at = by_position ? layout_position(layout.instances, name) : std::nullopt) {
            known = {*at, false};
        } else {
            if (!by_position && schematic.instances.end() - it > static_cast<std::ptrdiff_t>(kAhead))
                ctx.ids.prefetch(0, (it + kAhead)->first);
            known = number(name);
        }
        auto [id, fresh] = known;
        if (fresh) {
            ctx.instance_flags.push_back(0);
            instance_names.push_back(name);
        }
        ctx.instance_flags[id] |= TraceContext::kInSchematic;
        ctx.schematic_instance_ids.push_back(id);
    }
    ctx.used_ports.resize(ctx.instance_flags.size());
    ctx.port_head.assign(ctx.instance_flags.size(), kNoPort);
    ctx.port_count.assign(ctx.instance_flags.size(), 0);

    // Net ends of one instance tend to follow each other.
    std::string_view last_name;
    uint32_t last_id = kNoPort;
    bool layout_numbered = false;
    auto instance_id = [&](std::string_view name) {
        if (last_id != kNoPort && name == last_name) return last_id;
        std::pair<uint32_t, bool> known;
        if (auto at = by_position ? layout_position(layout.instances, std::string(name)) : std::nullopt)
            known = {*at, false};
        else
            known = number(name);
        auto [id, fresh] = known;
        if (fresh) {
            ctx.instance_flags.push_back(0);
            instance_names.push_back(name);
            ctx.used_ports.emplace_back();
            ctx.port_head.push_back(kNoPort);
            ctx.port_count.push_back(0);
        }
        if (fresh && layout_numbered && two_ports(ctx, id, name)) ctx.instance_flags[id] |= TraceContext::kPassThrough;
        last_name = name;
        last_id = id;
        return id;
    };
    // Net ends name few distinct ports, in turn: the last few names are
    // kept with their numbers, the most recent first.
    constexpr size_t kRecentPorts = 4;
    std::array<std::string_view, kRecentPorts> recent_port;
    std::array<uint32_t, kRecentPorts> recent_port_name;
    recent_port_name.fill(kNoPort);
    uint32_t port_names = 0;
    auto port_name_of = [&](std::string_view port) {
        size_t k = 0;
        while (k < kRecentPorts && !(recent_port_name[k] != kNoPort && recent_port[k] == port)) ++k;
        uint32_t number;
        if (k < kRecentPorts) {
            number = recent_port_name[k];
        } else {
            auto [known, fresh] = ctx.port_name_ids.insert(0, port, port_names);
            if (fresh) ++port_names;
            number = known;
            k = kRecentPorts - 1;
        }
        std::copy_backward(recent_port.begin(), recent_port.begin() + k, recent_port.begin() + k + 1);
        std::copy_backward(recent_port_name.begin(), recent_port_name.begin() + k, recent_port_name.begin() + k + 1);
        recent_port[0] = port;
        recent_port_name[0] = number;
        return number;
    };
    // The port of a numbered instance; `name()` gives the instance's name
    // when the port is new.
    auto port_at = [&](uint32_t instance, std::string_view port, auto&& name) {
        const uint32_t port_name = port_name_of(port);
        if (auto known = chained_port(ctx, instance, port, port_name)) return *known;
        const auto id = static_cast<uint32_t>(ctx.ports.size());
        const PortRef p(name(), port);
        ctx.ports.push_back(p);
        ctx.port_name.push_back(port_name);
        ctx.port_instance.push_back(instance);
        // New ports go to the end of the chain, so that it keeps their order.
        ctx.port_next.push_back(kNoPort);
        uint32_t& count = ctx.port_count[instance];
        if (count == 0) {
            ctx.port_head[instance] = id;
        } else if (count <= TraceContext::kChainedPorts) {
            uint32_t q = ctx.port_head[instance];
            while (ctx.port_next[q] != kNoPort) q = ctx.port_next[q];
            ctx.port_next[q] = id;
        }
        if (++count == TraceContext::kChainedPorts + 1) {
            // Past a few ports a chain is slow: index them all.
            for (uint32_t q = ctx.port_head[instance]; q != kNoPort; q = ctx.port_next[q])
                ctx.ids.insert(instance + 1, ctx.ports[q].port, q);
        } else if (count > TraceContext::kChainedPorts + 1) {
            ctx.ids.insert(instance + 1, p.port, id);
        }
        return id;
    };
    auto port_id = [&](PortRef p) {
        return port_at(instance_id(p.instance), p.port, [&] { return p.instance; });
    };
    auto note_use = [&](uint32_t port) {
        uint32_t instance = ctx.port_instance[port];
        if (ctx.instance_flags[instance] & TraceContext::kPassThrough) ctx.used_ports[instance].push_back(port);
    };

    ctx.layout_nets.reserve(layout.nets.size());
    auto prefetch_net = [&](const std::vector<netlist::Net>& nets, size_t k) {
        if (k + kAhead >= nets.size()) return;
        ctx.ids.prefetch(0, nets[k + kAhead].p1.instance);
        ctx.ids.prefetch(0, nets[k + kAhead].p2.instance);
    };
    if (by_position) {
        // A layout instance's id is its position: no name is looked up.
        const std::vector<uint32_t>& at = *net_instances;
        for (size_t k = 0; k < layout.nets.size(); ++k) {
            if (2 * (k + kAhead) + 1 < at.size()) {
                __builtin_prefetch(&ctx.port_head[at[2 * (k + kAhead)]]);
                __builtin_prefetch(&ctx.port_head[at[2 * (k + kAhead) + 1]]);
            }
            const netlist::Net& net = layout.nets[k];
            const uint32_t a = port_at(at[2 * k], net.p1.port, [&] { return std::string_view(net.p1.instance); });
            const uint32_t b = port_at(at[2 * k + 1], net.p2.port, [&] { return std::string_view(net.p2.instance); });
            ctx.layout_nets.emplace_back(a, b);
        }
    } else {
        for (size_t k = 0; k < layout.nets.size(); ++k) {
            prefetch_net(layout.nets, k);
            ctx.layout_nets.emplace_back(port_id(layout.nets[k].p1), port_id(layout.nets[k].p2));
        }
    }
    if (netlist::interrupted()) return ctx;
    std::vector<uint32_t> exported;
    exported.reserve(layout.ports.size());
    for (const auto& [name, ip] : layout.ports) exported.push_back(port_id(ip));

    // Which instances pass through, now that their ports are known; then
    // the ports they are used under, in first-use order.
    layout_numbered = true;
    for (uint32_t id = 0; id < ctx.instance_flags.size(); ++id) {
        if (ctx.instance_flags[id] & TraceContext::kInSchematic) continue;
        if (two_ports(ctx, id, instance_names[id])) ctx.instance_flags[id] |= TraceContext::kPassThrough;
    }
    for (auto [a, b] : ctx.layout_nets) {
        note_use(a);
        note_use(b);
    }
    for (uint32_t port : exported) note_use(port);
    ctx.partner.assign(ctx.ports.size(), kNoPort);
    for (auto [a, b] : ctx.layout_nets) {
        ctx.partner[a] = b;
        ctx.partner[b] = a;
    }
    if (netlist::interrupted()) return ctx;
    // A schematic net end names its instance by position: no lookup.
    auto schematic_end = [&](SchematicNets::End e) {
        const std::string_view port = snets.port(e.port);
        if (e.instance >= snets.instance_count)
            return port_id(PortRef(snets.instance(schematic.instances, e.instance), port));
        return port_at(ctx.schematic_instance_ids[e.instance], port,
                       [&] { return std::string_view((schematic.instances.begin() + e.instance)->first); });
    };
    ctx.schematic_nets.reserve(snets.nets.size());
    for (const auto& [a, b] : snets.nets) ctx.schematic_nets.emplace_back(schematic_end(a), schematic_end(b));
    ctx.partner.resize(ctx.ports.size(), kNoPort);
    return ctx;
}

}  // namespace

TraceContext make_trace_context(const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                                const PortCounts& port_counts) {
    SchematicNets snets = number_nets(schematic.instances, std::vector<netlist::Net>(schematic.nets));
    auto two_ports = [&](const TraceContext&, uint32_t, std::string_view name) {
        auto count = port_counts.find(name);
        return count != port_counts.end() && count->second == 2;
    };
    TraceContext ctx = build_context(schematic, snets, layout, two_ports);
    ctx.numbered = std::move(snets);  // its texts stay where the ports view them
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
    auto id = find_port(ctx, start);
    if (!id) return std::nullopt;
    uint32_t far = follow_connection(ctx, *id);
    if (far == kNoPort) return std::nullopt;
    return ctx.ports[far];
}

namespace {

// By the context's numbers: a layout instance's id is its position in the layout.
void compare_instances(const ExtractedNetlist& s, const ExtractedNetlist& l, const TraceContext& ctx,
                       LvsResult& result) {
    size_t k = 0;
    for (const auto& [name, component] : s.instances) {
        const uint32_t id = ctx.schematic_instance_ids[k++];
        if (!(ctx.instance_flags[id] & TraceContext::kInLayout)) {
            result.instance_errors.push_back({InstanceMismatch::MissingInLayout{name, component}});
        } else if (const std::string& laid = (l.instances.begin() + id)->second; laid != component) {
            result.instance_errors.push_back({InstanceMismatch::ComponentMismatch{name, component, laid}});
        }
    }
    uint32_t id = 0;
    for (const auto& [name, component] : l.instances) {
        if (!(ctx.instance_flags[id++] & TraceContext::kInSchematic)) {
            result.instance_errors.push_back({InstanceMismatch::MissingInSchematic{name, component}});
        }
    }
}

void compare_ports(const TraceContext& ctx, const ExtractedNetlist& s, const ExtractedNetlist& l,
                   LvsResult& result) {
    // A top port on two ports the layout joins sits on both, so either one
    // is what it exports: the two sides may each have picked the other.
    std::unordered_set<uint64_t> layout_joins;
    auto joined_in_layout = [&](const InstancePort& a, const InstancePort& b) {
        auto x = find_port(ctx, a), y = find_port(ctx, b);
        if (!x || !y) return false;
        if (layout_joins.empty())
            for (auto [p, q] : ctx.layout_nets) layout_joins.insert(uint64_t{std::min(p, q)} << 32 | std::max(p, q));
        return layout_joins.contains(uint64_t{std::min(*x, *y)} << 32 | std::max(*x, *y));
    };
    for (const auto& [name, ip] : s.ports) {
        auto it = l.ports.find(name);
        if (it == l.ports.end()) {
            result.port_errors.push_back({PortMismatch::MissingInLayout{name, ip}});
        } else if (it->second != ip && !joined_in_layout(ip, it->second)) {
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
    const SchematicNets snets = number_nets(schematic.instances, std::vector<netlist::Net>(schematic.nets));
    return compare_netlists(schematic, snets, layout, open_ports, port_table);
}

LvsResult compare_netlists(const ExtractedNetlist& schematic, const SchematicNets& snets,
                           const ExtractedNetlist& layout, const std::vector<InstancePort>& open_ports,
                           const ComponentPortTable& port_table, const std::vector<uint32_t>* net_instances,
                           const std::vector<uint32_t>* copies) {
    const ExtractedNetlist& s = schematic;
    const ExtractedNetlist& l = layout;
    LvsResult result;
    // A second copy of an instance is reported, even of a two-port piece.
    std::vector<char> copy;
    if (copies && !copies->empty()) {
        copy.assign(l.instances.size(), 0);
        for (uint32_t at : *copies)
            if (at < copy.size()) copy[at] = 1;
    }

    // The port counts of instance_port_counts, by instance number: a layout
    // instance of a component in the table has the table's ports, any other
    // instance the distinct ports the layout's nets and exported ports name.
    const std::string* last_component = nullptr;
    std::optional<size_t> last_count;
    const TraceContext ctx = build_context(s, snets, l, [&](const TraceContext& built, uint32_t id, std::string_view) {
        if (id < l.instances.size()) {
            if (!copy.empty() && copy[id]) return false;
            const std::string& component = (l.instances.begin() + id)->second;
            if (!last_component || component != *last_component) {
                auto ports = port_table.find(component);
                last_count = ports == port_table.end() ? std::nullopt : std::optional<size_t>(ports->second.size());
                last_component = &component;
            }
            if (last_count) return *last_count == 2;
        }
        return built.port_count[id] == 2;
    }, net_instances);
    // A stopped call returns what it has; the run does not use it.
    if (netlist::interrupted()) return result;

    compare_instances(s, l, ctx, result);
    if (netlist::interrupted()) return result;

    // Schematic connections the layout does not make.
    for (size_t k = 0; k < snets.nets.size(); ++k) {
        auto [a, b] = ctx.schematic_nets[k];
        if (!ctx.has(a, TraceContext::kInLayout) || !ctx.has(b, TraceContext::kInLayout)) {
            continue;  // covered by the instance error
        }
        if (follow_connection(ctx, a) == b || follow_connection(ctx, b) == a) continue;
        const auto& [e1, e2] = snets.nets[k];
        const PortRef a_ref(snets.instance(s.instances, e1.instance), snets.port(e1.port));
        const PortRef b_ref(snets.instance(s.instances, e2.instance), snets.port(e2.port));
        result.net_errors.push_back(connection_error(MismatchKind::MissingInLayout, a_ref, b_ref));
    }

    if (netlist::interrupted()) return result;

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

    if (netlist::interrupted()) return result;

    compare_ports(ctx, s, l, result);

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
