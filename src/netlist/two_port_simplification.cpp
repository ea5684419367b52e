#include "netlist/two_port_simplification.hpp"

#include <utility>

#include "netlist/netlist_conversion.hpp"

namespace zarvo::netlist {

namespace {

// Past this many distinct ports on one instance, repeats are found through a
// shared hash set instead of a scan of the instance's list.
constexpr size_t kScanLimit = 8;

struct ConnectedPortBuilder {
    ConnectedPortTable table;
    std::unordered_set<PortView, PortViewHash> wide;  // ports of instances beyond kScanLimit

    void add(const InstancePort& end) {
        std::vector<std::string_view>& ports = table[end.instance];
        if (ports.size() < kScanLimit) {
            for (std::string_view p : ports)
                if (p == end.port) return;
            ports.push_back(end.port);
            if (ports.size() == kScanLimit) {
                for (std::string_view p : ports) wide.insert(PortView(end.instance, p));
            }
            return;
        }
        if (wide.insert(PortView(end)).second) ports.push_back(end.port);
    }
};

// trace_through_removed with its results remembered: every endpoint a trace
// passes leads where the trace ends, so each is walked once in all.
struct Tracer {
    const RemovalSet& removed;
    const ConnectedPortTable& connected;
    const AttachmentTable& attachments;
    struct Memo {
        bool done = false;  // false: on the path of the trace under way
        std::optional<PortView> result;
    };
    std::unordered_map<PortView, Memo, PortViewHash> memo;
    std::vector<PortView> path;

    std::optional<PortView> trace(PortView start) {
        path.clear();
        PortView current = start;
        std::optional<PortView> result;
        for (;;) {
            if (!removed.contains(current.instance)) {
                result = current;
                break;
            }
            auto [it, inserted] = memo.try_emplace(current);
            if (!inserted) {
                if (it->second.done) result = it->second.result;  // else: back on our own path, a loop
                break;
            }
            path.push_back(current);
            const std::vector<std::string_view>& ports = connected.at(current.instance);
            PortView other(current.instance, ports[0] == current.port ? ports[1] : ports[0]);
            auto next = attachments.find(other);
            if (next == attachments.end()) break;
            current = next->second;
        }
        for (const PortView& p : path) memo[p] = Memo{true, result};
        return result;
    }
};

struct PairHash {
    size_t operator()(const std::pair<PortView, PortView>& p) const noexcept {
        size_t a = PortViewHash{}(p.first);
        return a ^ (PortViewHash{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

}  // namespace

ConnectedPortTable connected_ports_by_instance(const ExtractedNetlist& netlist) {
    ConnectedPortBuilder b;
    b.table.reserve(netlist.instances.size());
    for (const Net& net : netlist.nets) {
        b.add(net.p1);
        b.add(net.p2);
    }
    for (const auto& [name, end] : netlist.ports) b.add(end);
    return std::move(b.table);
}

RemovalSet select_two_port_instances(const OrderedMap<std::string, std::string>& instances,
                                     const ConnectedPortTable& connected, const ComponentFilter& filter) {
    RemovalSet removed;
    if (connected.empty() || (filter && filter->empty())) return removed;
    for (const auto& [name, component] : instances) {
        auto it = connected.find(name);
        if (it == connected.end() || it->second.size() != 2) continue;
        if (filter && !filter->contains(component)) continue;
        removed.insert(name);
    }
    return removed;
}

std::optional<PortView> trace_through_removed(const RemovalSet& removed, const ConnectedPortTable& connected,
                                              const AttachmentTable& attachments, PortView start) {
    Tracer tracer{removed, connected, attachments, {}, {}};
    return tracer.trace(start);
}

ExtractedNetlist remove_two_ports(const ExtractedNetlist& netlist, const ComponentFilter& filter) {
    ConnectedPortTable connected = connected_ports_by_instance(netlist);
    RemovalSet removed = select_two_port_instances(netlist.instances, connected, filter);

    AttachmentTable attachments;
    if (!removed.empty()) {
        for (const Net& net : netlist.nets) {
            if (removed.contains(net.p1.instance)) attachments.insert_or_assign(PortView(net.p1), PortView(net.p2));
            if (removed.contains(net.p2.instance)) attachments.insert_or_assign(PortView(net.p2), PortView(net.p1));
        }
    }
    Tracer tracer{removed, connected, attachments, {}, {}};
    auto end_of = [&](const InstancePort& end, bool is_removed) -> std::optional<PortView> {
        if (!is_removed) return PortView(end);
        return tracer.trace(PortView(end));
    };

    ExtractedNetlist out;
    out.nets.reserve(netlist.nets.size());
    std::unordered_set<std::pair<PortView, PortView>, PairHash> seen;
    seen.reserve(netlist.nets.size());
    for (const Net& net : netlist.nets) {
        bool r1 = !removed.empty() && removed.contains(net.p1.instance);
        bool r2 = !removed.empty() && removed.contains(net.p2.instance);
        if (r1 && r2) continue;
        std::optional<PortView> e1 = end_of(net.p1, r1);
        if (!e1) continue;
        std::optional<PortView> e2 = end_of(net.p2, r2);
        if (!e2) continue;
        auto key = *e2 < *e1 ? std::pair(*e2, *e1) : std::pair(*e1, *e2);
        if (!seen.insert(key).second) continue;
        out.nets.push_back({e1->to_owned(), e2->to_owned()});
    }

    out.ports.reserve(netlist.ports.size());
    for (const auto& [name, end] : netlist.ports) {
        bool r = !removed.empty() && removed.contains(end.instance);
        std::optional<PortView> traced = end_of(end, r);
        if (traced) out.ports.insert_or_assign(name, traced->to_owned());
    }

    out.instances.reserve(netlist.instances.size() - std::min(removed.size(), netlist.instances.size()));
    for (const auto& [name, component] : netlist.instances) {
        if (removed.empty() || !removed.contains(name)) out.instances.insert_or_assign(name, component);
    }
    return out;
}

GfNetlist simplify_gf_netlist(const GfNetlist& netlist, const ComponentFilter& filter) {
    ExtractedNetlist simplified = remove_two_ports(gf_to_extracted(netlist), filter);

    auto survives = [&](const std::string& name, const Instance& instance) {
        if (!instance.array || !instance.array->expands()) return simplified.instances.contains(name);
        for (uint64_t column = 0; column < instance.array->columns; ++column) {
            for (uint64_t row = 0; row < instance.array->rows; ++row) {
                if (simplified.instances.contains(array_element_name(name, column, row))) return true;
            }
        }
        return false;
    };

    GfNetlist out;
    std::unordered_set<std::string_view> kept;
    for (const auto& [name, instance] : netlist.instances) {
        if (!survives(name, instance)) continue;
        out.instances.insert_or_assign(name, instance);
        kept.insert(name);
    }
    out.nets = std::move(simplified.nets);
    out.ports = std::move(simplified.ports);
    for (const auto& [name, placement] : netlist.placements) {
        if (kept.contains(name)) out.placements.insert_or_assign(name, placement);
    }
    out._extra = netlist._extra;
    return out;
}

RecursiveNetlist simplify_recursive(const RecursiveNetlist& netlists, const ComponentFilter& filter) {
    RecursiveNetlist out;
    out.reserve(netlists.size());
    for (const auto& [name, netlist] : netlists) out.insert_or_assign(name, simplify_gf_netlist(netlist, filter));
    return out;
}

}  // namespace zarvo::netlist
