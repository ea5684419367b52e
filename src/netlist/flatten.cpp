#include "netlist/flatten.hpp"

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "netlist/expansion_limit.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/memory_budget.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/port_view.hpp"

namespace zarvo::netlist {

namespace {

// (instance of the current netlist, port its sub-netlist exports) -> the
// flattened instance port it stands for, with its full path. Most netlists
// of a hierarchy export a few ports through a few instances: those are
// scanned, and only a larger table is hashed.
class ExposedPorts {
public:
    bool empty() const { return entries_.empty(); }

    const InstancePort* find(const PortView& key) const {
        const size_t at = locate(key);
        return at == kMissing ? nullptr : &entries_[at].second;
    }

    void insert_or_assign(const PortView& key, InstancePort value) {
        if (const size_t at = locate(key); at != kMissing) {
            entries_[at].second = std::move(value);
            return;
        }
        entries_.emplace_back(key, std::move(value));
        if (!index_.empty()) {
            index_.emplace(key, entries_.size() - 1);
        } else if (entries_.size() > kScanLimit) {
            index_.reserve(entries_.size() * 2);
            for (size_t k = 0; k < entries_.size(); ++k) index_.emplace(entries_[k].first, k);
        }
    }

private:
    static constexpr size_t kScanLimit = 16;
    static constexpr size_t kMissing = static_cast<size_t>(-1);

    size_t locate(const PortView& key) const {
        if (index_.empty()) {
            for (size_t k = 0; k < entries_.size(); ++k)
                if (entries_[k].first == key) return k;
            return kMissing;
        }
        auto it = index_.find(key);
        return it == index_.end() ? kMissing : it->second;
    }

    std::vector<std::pair<PortView, InstancePort>> entries_;
    OrderedMap<PortView, size_t, PortViewHash> index_;
};

struct Frame {
    const std::string* component;
    const GfNetlist* netlist;
    OrderedMap<std::string, Instance>::const_iterator next;
    size_t prefix_size;             // length of the path prefix of this netlist's instances
    ExposedPorts exposed;
    const std::string* descending = nullptr;  // the hierarchical instance being flattened
    uint64_t element = 0;  // the next element of an array of netlists expanded element by element
};

// Whether a hierarchical instance is flattened once per array element.
bool per_element(const Instance& instance, NetlistArrays arrays) {
    return arrays == NetlistArrays::Expanded && instance.array && instance.array->expands();
}

InstancePort resolve(const Frame& f, const std::string& prefix, const InstancePort& end) {
    if (!f.exposed.empty()) {
        if (const InstancePort* found = f.exposed.find(PortView(end))) return *found;
    }
    std::string instance;
    instance.reserve(prefix.size() + end.instance.size());
    instance += prefix;
    instance += end.instance;
    return {std::move(instance), end.port};
}

// The netlist's own connectivity, after all its instances have been walked:
// connections, nets, then route links, in that order.
void append_own_nets(const Frame& f, const std::string& prefix, std::vector<Net>& nets) {
    const GfNetlist& n = *f.netlist;
    for (const auto& [from, to] : n.connections) nets.push_back({resolve(f, prefix, from), resolve(f, prefix, to)});
    for (const Net& net : n.nets) nets.push_back({resolve(f, prefix, net.p1), resolve(f, prefix, net.p2)});
    for (const auto& [name, bundle] : n.routes) {
        for (const auto& [from, to] : bundle.links) {
            nets.push_back({resolve(f, prefix, from), resolve(f, prefix, to)});
        }
    }
}

void insert_leaf(ExtractedNetlist& out, const std::string& prefix, const std::string& name, const Instance& instance) {
    std::string full = prefix + name;
    if (instance.array && instance.array->expands()) {
        for (uint64_t column = 0; column < instance.array->columns; ++column) {
            for (uint64_t row = 0; row < instance.array->rows; ++row) {
                out.instances.insert_or_assign(array_element_name(full, column, row), instance.component);
            }
        }
    } else {
        out.instances.insert_or_assign(std::move(full), instance.component);
    }
}

struct FlatSize {
    uint64_t leaves = 0;  // capped just above the expansion limit
    uint64_t nets = 0;    // capped at kNetCap
    // The bytes of the leaves' names and of the nets' ends past the path of
    // the netlist they are counted in, saturating.
    uint64_t leaf_bytes = 0;
    uint64_t net_bytes = 0;
};

constexpr uint64_t kNetCap = uint64_t{1} << 32;

// About what a flattened leaf and a flattened net hold at the peak of an LVS
// run, and each byte of their names (measured: a leaf missing from the
// layout takes some 1.4 KB at names of 140 bytes, a net some 400 bytes at
// ends of 300), with some room.
uint64_t flattening_cost(const FlatSize& size) {
    uint64_t cost = saturating_mul(size.leaves, 1200);
    cost = saturating_add(cost, saturating_mul(size.leaf_bytes, 8));
    cost = saturating_add(cost, saturating_mul(size.nets, 200));
    return saturating_add(cost, saturating_mul(size.net_bytes, 2));
}

// How many leaf instances and nets the flattened netlist of `top` would hold,
// and the bytes of their names. Sub-netlists shared by many instances
// multiply, so a small hierarchy can ask for an exponential number; counting
// first (each netlist once) refuses it before any work. A cycle counts as
// nothing here: the walk reports it.
FlatSize flat_size(const RecursiveNetlist& netlists, const GfNetlist& top, NetlistArrays arrays) {
    constexpr uint64_t cap = kMaxExpandedInstances + 1;
    struct Walk {
        const GfNetlist* netlist;
        OrderedMap<std::string, Instance>::const_iterator next;
        FlatSize total;
    };
    auto own_nets = [](const GfNetlist& n) {
        FlatSize own;
        auto add_net = [&](const InstancePort& a, const InstancePort& b) {
            ++own.nets;
            own.net_bytes += a.instance.size() + a.port.size() + b.instance.size() + b.port.size();
        };
        for (const auto& [from, to] : n.connections) add_net(from, to);
        for (const Net& net : n.nets) add_net(net.p1, net.p2);
        for (const auto& [name, bundle] : n.routes)
            for (const auto& [from, to] : bundle.links) add_net(from, to);
        return own;
    };
    std::unordered_map<const GfNetlist*, FlatSize> done;
    std::unordered_set<const GfNetlist*> active{&top};
    std::vector<Walk> stack{{&top, top.instances.begin(), own_nets(top)}};
    auto add_to = [](uint64_t& total, uint64_t n, uint64_t limit) { total = n > limit - total ? limit : total + n; };
    // `copies` times `n`, counted below an instance whose name adds `path`
    // bytes to the path.
    auto add = [&](FlatSize& total, const FlatSize& n, uint64_t path, uint64_t copies) {
        auto times = [&](uint64_t v, uint64_t limit) { return v != 0 && copies > limit / v ? limit : v * copies; };
        add_to(total.leaves, times(n.leaves, cap), cap);
        add_to(total.nets, times(n.nets, kNetCap), kNetCap);
        total.leaf_bytes = saturating_add(
            total.leaf_bytes, saturating_mul(saturating_add(n.leaf_bytes, saturating_mul(n.leaves, path)), copies));
        total.net_bytes = saturating_add(
            total.net_bytes, saturating_mul(saturating_add(n.net_bytes, saturating_mul(n.nets, 2 * path)), copies));
    };
    while (!stack.empty()) {
        Walk& w = stack.back();
        if (w.next == w.netlist->instances.end()) {
            done.emplace(w.netlist, w.total);
            active.erase(w.netlist);
            stack.pop_back();
            continue;
        }
        const std::string& name = w.next->first;
        const Instance& instance = w.next->second;
        auto sub = netlists.find(instance.component);
        if (sub == netlists.end()) {
            const bool array = instance.array && instance.array->expands();
            // An array element's name ends in "<column.row>".
            const uint64_t count = array ? array_elements(*instance.array) : 1;
            add(w.total, {count, 0, saturating_mul(count, name.size() + (array ? 24 : 0)), 0}, 0, 1);
        } else if (auto d = done.find(&sub->second); d != done.end()) {
            const bool each = per_element(instance, arrays);
            add(w.total, d->second, name.size() + 1 + (each ? 24 : 0), each ? array_elements(*instance.array) : 1);
        } else if (!active.contains(&sub->second)) {
            // Counted first; the instance is looked at again once it is done.
            active.insert(&sub->second);
            stack.push_back({&sub->second, sub->second.instances.begin(), own_nets(sub->second)});
            continue;
        }
        ++w.next;
    }
    return done[&top];
}

CoreError cycle_error(const std::vector<Frame>& stack, const std::string& repeated) {
    std::string path;
    bool in_cycle = false;
    for (const Frame& f : stack) {
        if (*f.component == repeated) in_cycle = true;
        if (!in_cycle) continue;
        path += *f.component;
        path += " -> ";
    }
    path += repeated;
    return parse_error("the netlist hierarchy contains a cycle: " + path);
}

}  // namespace

Result<ExtractedNetlist> flatten_netlist(const RecursiveNetlist& netlists, std::string_view top, NetlistArrays arrays) {
    ExtractedNetlist out;
    auto top_entry = netlists.find(std::string(top));
    if (top_entry == netlists.end()) return out;

    // Walks the hierarchy depth first with an explicit stack. Every name is
    // built once with its full path, which gives the same names and orders as
    // flattening each sub-netlist and prefixing it level by level.
    std::string prefix;  // the path of the innermost netlist: "a~b~"
    std::vector<Frame> stack;
    // Components on the stack, the innermost last: open addressing, as a
    // hierarchy pushes and pops a frame per hierarchical instance.
    OrderedMap<std::string_view, char> active;
    // The names of the array elements descended into: the exposed ports borrow them.
    std::deque<std::string> element_names;
    stack.push_back({&top_entry->first, &top_entry->second, top_entry->second.instances.begin(), 0, {}});
    active.try_emplace(top_entry->first, 0);

    const FlatSize size = flat_size(netlists, top_entry->second, arrays);
    if (size.leaves > kMaxExpandedInstances) {
        return std::unexpected(parse_error("the flattened netlist would hold more than " +
                                           std::to_string(kMaxExpandedInstances) + " instances"));
    }
    if (const uint64_t cost = flattening_cost(size), budget = memory_budget(); cost > budget) {
        return std::unexpected(parse_error("the flattened netlist of " + std::to_string(size.leaves) +
                                           " instances would take about " + byte_size_text(cost) +
                                           " of memory, more than the " + byte_size_text(budget) + " there is"));
    }
    // Sized once: growing a map of a million names rehashes and moves them all
    // several times, and growing the nets moves each of their four texts.
    out.instances.reserve(static_cast<size_t>(size.leaves));
    if (size.nets < kNetCap) out.nets.reserve(static_cast<size_t>(size.nets));
    SparseInterruptCheck stop;
    while (!stack.empty()) {
        if (stop()) return std::unexpected(interrupted_error());
        Frame& f = stack.back();
        if (f.next != f.netlist->instances.end()) {
            const std::string& name = f.next->first;
            const Instance& instance = f.next->second;
            auto sub = netlists.find(instance.component);
            if (sub == netlists.end()) {
                ++f.next;
                insert_leaf(out, prefix, name, instance);
                continue;
            }
            if (active.contains(sub->first)) return std::unexpected(cycle_error(stack, sub->first));
            // A hierarchical instance contributes its sub-netlist once under its
            // plain name, or once per element of its array when they are
            // expanded; its settings and virtual flag are not used.
            if (per_element(instance, arrays)) {
                const Array& a = *instance.array;
                if (f.element == array_elements(a)) {
                    f.element = 0;
                    ++f.next;
                    continue;
                }
                element_names.push_back(array_element_name(name, f.element / a.rows, f.element % a.rows));
                ++f.element;
                f.descending = &element_names.back();
            } else {
                ++f.next;
                f.descending = &name;
            }
            prefix += *f.descending;
            prefix += '~';
            active.try_emplace(sub->first, 0);
            stack.push_back({&sub->first, &sub->second, sub->second.instances.begin(), prefix.size(), {}});
            continue;
        }

        append_own_nets(f, prefix, out.nets);
        if (stack.size() == 1) {
            for (const auto& [name, end] : f.netlist->ports) out.ports.insert_or_assign(name, resolve(f, prefix, end));
            break;
        }
        // The sub-netlist's ports only redirect the enclosing netlist's endpoints.
        Frame& parent = stack[stack.size() - 2];
        for (const auto& [name, end] : f.netlist->ports) {
            parent.exposed.insert_or_assign(PortView(*parent.descending, name), resolve(f, prefix, end));
        }
        active.erase(*f.component);
        stack.pop_back();
        prefix.resize(stack.back().prefix_size);
    }
    return out;
}

void restore_instance_settings(GfNetlist& netlist, const RecursiveNetlist& netlists, std::string_view top) {
    auto top_entry = netlists.find(std::string(top));
    if (top_entry == netlists.end()) return;
    std::string segment;
    for (auto it = netlist.instances.begin(); it != netlist.instances.end(); ++it) {
        std::string_view name = it->first;
        const GfNetlist* current = &top_entry->second;
        size_t start = 0;
        for (;;) {
            size_t tilde = name.find('~', start);
            segment.assign(name.substr(start, tilde == std::string_view::npos ? std::string_view::npos : tilde - start));
            auto found = current->instances.find(segment);
            if (found == current->instances.end()) break;
            if (tilde == std::string_view::npos) {
                Instance& target = it.value();
                target.settings = found->second.settings;
                target.virtual_ = found->second.virtual_;
                break;
            }
            auto sub = netlists.find(found->second.component);
            if (sub == netlists.end()) break;
            current = &sub->second;
            start = tilde + 1;
        }
    }
}

RecursiveNetlist::const_iterator top_netlist(const RecursiveNetlist& netlists, std::optional<std::string_view> top) {
    auto chosen = top ? netlists.find(std::string(*top)) : netlists.end();
    return chosen == netlists.end() ? netlists.begin() : chosen;
}

Result<ExtractedNetlist> flat_view(const RecursiveNetlist& netlists, std::optional<std::string_view> top,
                                   NetlistArrays arrays) {
    if (netlists.empty()) return ExtractedNetlist{};
    if (netlists.size() == 1) return gf_to_extracted(netlists.begin()->second);
    return flatten_netlist(netlists, top_netlist(netlists, top)->first, arrays);
}

Result<ExtractedNetlist> flat_view(RecursiveNetlist&& netlists, std::optional<std::string_view> top) {
    if (netlists.size() == 1) return gf_to_extracted(std::move(netlists.begin().value()));
    return flat_view(std::as_const(netlists), top);
}

}  // namespace zarvo::netlist
