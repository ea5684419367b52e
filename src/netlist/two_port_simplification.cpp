/*
 * Numbers every instance and each of its connected ports, marks two-port instances for removal,
 * and rewrites nets and top-level ports by tracing each end that sits on a removed instance across
 * it to one that stays. connected_ports_by_instance builds the id tables.
 * select_two_port_instances and attach_removed_ends build the removal set and the table of each
 * removed end's neighbour, which Tracer follows while caching its answers. remove_two_ports runs
 * these in that order and drops repeated nets with PairSet; the GDSFactory and recursive wrappers
 * map its flat result back. The tables hold string_views into the input netlist, so that netlist
 * must outlive them.
 */
#include "netlist/two_port_simplification.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <utility>

#include "netlist/hash_combine.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/port_view.hpp"

namespace zarvo::netlist {

// An unknown instance name gives an empty span, not an error.
std::span<const std::string_view> ConnectedPortTable::ports_of(std::string_view instance) const {
    auto it = ids.find(instance);
    if (it == ids.end()) return {};
    return ports[it->second];
}

namespace {

// Past this many distinct ports on one instance, repeats are found through a
// hash map instead of a scan of the instance's list.
constexpr size_t kScanLimit = 8;

struct TableBuilder {
    ConnectedPortTable& t;
    std::unordered_map<PortView, uint32_t, PortViewHash> wide;  // (instance, port) -> slot

    // A new name gets the next id, equal to names.size(), and an empty port list; a known name
    // returns its existing id. The name is stored as a view of the caller's string.
    uint32_t intern(std::string_view name) {
        auto [it, inserted] = t.ids.try_emplace(name, static_cast<uint32_t>(t.names.size()));
        if (inserted) {
            t.names.push_back(name);
            t.ports.emplace_back();
        }
        return it->second;
    }

    // The slot is the port's index in the instance's list, so a port met again gets its first
    // slot: a net to A.o and then a port on A.o both give slot 0.
    EndpointId add(const InstancePort& end) {
        uint32_t id = intern(end.instance);
        std::vector<std::string_view>& ports = t.ports[id];
        if (ports.size() <= kScanLimit) {
            for (size_t s = 0; s < ports.size(); ++s)
                if (ports[s] == end.port) return {id, static_cast<uint32_t>(s)};
            // Reserving two entries fits a two-port instance without regrowing.
            if (ports.empty()) ports.reserve(2);
            ports.push_back(end.port);
            // On the push that takes the list past kScanLimit (the ninth port), every port so far
            // is indexed in wide under the instance's interned name, so later hash lookups find
            // all earlier slots.
            if (ports.size() > kScanLimit) {
                for (size_t s = 0; s < ports.size(); ++s) wide.emplace(PortView(t.names[id], ports[s]), s);
            }
            return {id, static_cast<uint32_t>(ports.size() - 1)};
        }
        // The candidate slot is the current list size; it is used only when the port was not
        // already in wide.
        auto [it, inserted] = wide.try_emplace(PortView(t.names[id], end.port), static_cast<uint32_t>(ports.size()));
        if (inserted) ports.push_back(end.port);
        return {id, it->second};
    }
};

// Only slot 0 or 1 is ever passed here, the two ports of a removed instance. So instance 3, slot 1
// gives key 7, and keys stay below 2 × names.size().
size_t key_of(EndpointId e) { return 2 * static_cast<size_t>(e.instance) + e.slot; }
// The instance goes in the high 32 bits and the slot in the low 32. A valid endpoint's instance is
// never kNone, so it never packs to PairSet's empty marker.
uint64_t packed(EndpointId e) { return (static_cast<uint64_t>(e.instance) << 32) | e.slot; }

// trace_through_removed with its results remembered: every endpoint a trace
// passes leads where the trace ends, so each is walked once in all.
struct Tracer {
    const RemovalSet& removed;
    const AttachmentTable& attachments;
    std::vector<uint8_t> state;  // by key: 0 not seen, 1 on the trace under way, 2 done
    std::vector<EndpointId> result;
    std::vector<size_t> path;

    Tracer(const ConnectedPortTable& t, const RemovalSet& r, const AttachmentTable& a)
        : removed(r), attachments(a), state(2 * t.names.size(), 0), result(2 * t.names.size()) {}

    // Example: with A.o–R1.a, R1.b–R2.a and R2.b–B.i, where R1 and R2 are removed, trace(R1.a)
    // crosses R1 to slot 1, follows the net to R2.a, crosses R2, and stops at B.i, which stays.
    EndpointId trace(EndpointId current) {
        path.clear();
        EndpointId found;
        for (;;) {
            if (!removed[current.instance]) {
                found = current;
                break;
            }
            size_t key = key_of(current);
            if (state[key] == 2) {
                found = result[key];
                break;
            }
            // Reaching a key marked 1 means the walk has come back round a loop of removed
            // instances, so found stays invalid.
            if (state[key] == 1) break;  // back on this trace's own path: a loop
            state[key] = 1;
            path.push_back(key);
            // A removed instance has exactly two connected ports, slots 0 and 1.
            EndpointId next = attachments[2 * static_cast<size_t>(current.instance) + (1 - current.slot)];
            // No net is attached at the far port, so the trace has nowhere to go.
            if (!next.valid()) break;
            current = next;
        }
        // Every endpoint on the path gets the same answer, an invalid one included, so later
        // traces that meet any of them stop at once.
        for (size_t key : path) {
            state[key] = 2;
            result[key] = found;
        }
        return found;
    }
};

// The endpoint pairs of the nets produced so far; open addressing sized once.
struct PairSet {
    static constexpr uint64_t kEmpty = UINT64_MAX;
    std::vector<std::pair<uint64_t, uint64_t>> slots;
    size_t mask;

    // For example, 10 nets give 32 slots. There is at most one insert per net, which keeps the
    // table at most half full, so a probe always reaches an empty slot.
    explicit PairSet(size_t expected) {
        size_t capacity = std::bit_ceil(std::max<size_t>(16, 2 * expected));
        slots.assign(capacity, {kEmpty, 0});
        mask = capacity - 1;
    }
    // Mixes both values together so that the low bits kept by the mask depend on both of them.
    static size_t mix(uint64_t a, uint64_t b) {
        uint64_t x = a * kGoldenRatio64 ^ std::rotl(b, 31) * 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 31;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 29;
        return static_cast<size_t>(x);
    }
    bool insert(uint64_t a, uint64_t b) {
        // Linear probing; the mask wraps the index round to the start.
        for (size_t h = mix(a, b) & mask;; h = (h + 1) & mask) {
            auto& s = slots[h];
            if (s.first == kEmpty) {
                s = {a, b};
                return true;
            }
            if (s.first == a && s.second == b) return false;
        }
    }
};

}  // namespace

ConnectedPortTable connected_ports_by_instance(const ExtractedNetlist& netlist) {
    ConnectedPortTable t;
    TableBuilder b{t, {}};
    // The extra 16 leave room for names that nets and ports use without their being in the
    // instance map.
    size_t expected = netlist.instances.size() + 16;
    t.ids.reserve(expected);
    t.names.reserve(expected);
    t.ports.reserve(expected);
    // Instances are interned before any net or port, so each one's id equals its position in the
    // map.
    for (const auto& [name, component] : netlist.instances) b.intern(name);
    t.net_ends.reserve(2 * netlist.nets.size());
    for (const Net& net : netlist.nets) {
        t.net_ends.push_back(b.add(net.p1));
        t.net_ends.push_back(b.add(net.p2));
    }
    t.port_ends.reserve(netlist.ports.size());
    for (const auto& [name, end] : netlist.ports) t.port_ends.push_back(b.add(end));
    return t;
}

RemovalSet select_two_port_instances(const OrderedMap<std::string, std::string>& instances,
                                     const ConnectedPortTable& connected, const ComponentFilter& filter) {
    RemovalSet removed(connected.names.size(), false);
    // An empty filter allows no component, so every entry stays false.
    if (filter && filter->empty()) return removed;
    size_t position = 0;
    for (const auto& [name, component] : instances) {
        // The table numbers the map's own instances by position.
        size_t id = position++;
        // The id equals the position when names[id] views this very map's key, which is checked by
        // pointer. For any other map the name is looked up instead, and names the table lacks are
        // skipped.
        if (id >= connected.names.size() || connected.names[id].data() != name.data()) {
            auto it = connected.ids.find(name);
            if (it == connected.ids.end()) continue;
            id = it->second;
        }
        if (connected.ports[id].size() != 2) continue;
        if (filter && !filter->contains(component)) continue;
        removed[id] = true;
    }
    return removed;
}

AttachmentTable attach_removed_ends(const ConnectedPortTable& connected, const RemovalSet& removed) {
    AttachmentTable attachments(2 * connected.names.size());
    for (size_t k = 0; k + 1 < connected.net_ends.size(); k += 2) {
        EndpointId p1 = connected.net_ends[k], p2 = connected.net_ends[k + 1];
        // A removed instance has exactly two connected ports, so key_of stays within its two
        // entries.
        if (removed[p1.instance]) attachments[key_of(p1)] = p2;
        if (removed[p2.instance]) attachments[key_of(p2)] = p1;
    }
    return attachments;
}

std::optional<EndpointId> trace_through_removed(const ConnectedPortTable& connected, const RemovalSet& removed,
                                                const AttachmentTable& attachments, EndpointId start) {
    // A fresh Tracer on each call, so no cached results are shared between calls.
    Tracer tracer(connected, removed, attachments);
    EndpointId end = tracer.trace(start);
    if (!end.valid()) return std::nullopt;
    return end;
}

ExtractedNetlist remove_two_ports(const ExtractedNetlist& netlist, const ComponentFilter& filter) {
    ConnectedPortTable t = connected_ports_by_instance(netlist);
    RemovalSet removed = select_two_port_instances(netlist.instances, t, filter);
    // When nothing is removed, no tables are built, and end_of never reaches the empty tracer
    // because every removed entry is false.
    bool any = std::find(removed.begin(), removed.end(), true) != removed.end();
    AttachmentTable attachments = any ? attach_removed_ends(t, removed) : AttachmentTable{};
    std::optional<Tracer> tracer;
    if (any) tracer.emplace(t, removed, attachments);
    auto end_of = [&](EndpointId e) { return removed[e.instance] ? tracer->trace(e) : e; };

    ExtractedNetlist out;
    out.nets.reserve(netlist.nets.size());
    PairSet seen(netlist.nets.size());
    for (size_t k = 0; k + 1 < t.net_ends.size(); k += 2) {
        EndpointId p1 = t.net_ends[k], p2 = t.net_ends[k + 1];
        // A net joining two removed instances is an inner link of a chain, and the traces from the
        // chain's outer ends already cross it; a ring made only of removed instances is dropped
        // this way.
        if (removed[p1.instance] && removed[p2.instance]) continue;
        EndpointId e1 = end_of(p1);
        if (!e1.valid()) continue;
        EndpointId e2 = end_of(p2);
        if (!e2.valid()) continue;
        // Any fixed order of the two ends makes the pair's key; it need not be
        // the text order, as each endpoint has exactly one id.
        uint64_t a = packed(e1), b = packed(e2);
        // Example: A.o–R.a and R.b–B.i both trace to the pair A.o, B.i. Taking min and max makes
        // both orders one key, so the second net is dropped.
        if (!seen.insert(std::min(a, b), std::max(a, b))) continue;
        out.nets.push_back({t.to_instance_port(e1), t.to_instance_port(e2)});
    }

    out.ports.reserve(netlist.ports.size());
    size_t index = 0;
    for (const auto& [name, end] : netlist.ports) {
        // port_ends was filled in this same map order, so index pairs each port with its end.
        EndpointId e = end_of(t.port_ends[index++]);
        if (e.valid()) out.ports.insert_or_assign(name, t.to_instance_port(e));
    }

    out.instances.reserve(netlist.instances.size());
    size_t position = 0;
    for (const auto& [name, component] : netlist.instances) {
        // An instance's position in the map equals its id, as interned first.
        if (!removed[position++]) out.instances.insert_or_assign(name, component);
    }
    return out;
}

GfNetlist simplify_gf_netlist(const GfNetlist& netlist, const ComponentFilter& filter) {
    ExtractedNetlist simplified = remove_two_ports(gf_to_extracted(netlist), filter);

    // An expanding array stays when any of its column and row elements survived as a separate
    // instance.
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
    // Views into the input netlist's keys, used to filter placements.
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
    // Each netlist is simplified on its own, under the same filter.
    for (const auto& [name, netlist] : netlists) out.insert_or_assign(name, simplify_gf_netlist(netlist, filter));
    return out;
}

}  // namespace zarvo::netlist
