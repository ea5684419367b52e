#include "core/extract/flattened_size.hpp"

#include <limits>
#include <unordered_map>
#include <vector>

#include "core/gds/gds_layout.hpp"
#include "netlist/expansion_limit.hpp"

namespace zarvo::extract {

namespace {

constexpr size_t kNoCell = std::numeric_limits<size_t>::max();
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
using netlist::saturating_add;
using netlist::saturating_mul;

// Adds the ports of a leaf named in `name` bytes: each holds that name and its own.
void add_ports(FlattenedSize& size, uint64_t name, uint64_t ports, uint64_t port_name_bytes) {
    size.ports = saturating_add(size.ports, ports);
    size.port_name_bytes =
        saturating_add(size.port_name_bytes, saturating_add(port_name_bytes, saturating_mul(ports, name)));
}

struct Counter {
    const gds::GdsLayout& layout;
    const HierarchySet& hierarchy;
    uint64_t cap;
    FlattenedSize size;

    // What a reference to a cell becomes: the cell it is flattened into, or
    // kNoCell for a leaf or a missing cell; a leaf's ports and the bytes of
    // their names.
    struct Reference {
        size_t cell = kNoCell;
        uint64_t ports = 0;
        uint64_t port_name_bytes = 0;
    };
    std::unordered_map<std::string_view, Reference> entered;  // by referenced name
    // Per cell, what each of its references becomes, filled on first entry.
    std::vector<std::vector<Reference>> children;
    std::vector<char> listed;
    // Instances below a cell, the bytes their names add to the name the cell
    // is entered under, the ports of the leaves among them and the bytes
    // their names add likewise, when they do not depend on the path.
    std::vector<uint64_t> memo;
    std::vector<uint64_t> memo_bytes;
    std::vector<uint64_t> memo_ports;
    std::vector<uint64_t> memo_port_bytes;
    std::vector<char> on_path;   // whether the cell is on the walk's path

    Counter(const gds::GdsLayout& l, const HierarchySet& h, uint64_t c)
        : layout(l), hierarchy(h), cap(c), children(l.cells.size()), listed(l.cells.size(), 0),
          memo(l.cells.size(), kUnknown), memo_bytes(l.cells.size(), 0), memo_ports(l.cells.size(), 0),
          memo_port_bytes(l.cells.size(), 0), on_path(l.cells.size(), 0) {}

    // What a reference becomes, as flatten_instances decides.
    const Reference& enters(const std::string& cell) {
        auto [it, fresh] = entered.try_emplace(cell);
        if (!fresh) return it->second;
        if (hierarchy.contains(gds::component_name(layout, cell))) {
            auto found = layout.cells.find(cell);
            if (found != layout.cells.end()) it->second.cell = static_cast<size_t>(found - layout.cells.begin());
        } else if (auto ports = layout.cell_ports.find(cell); ports != layout.cell_ports.end()) {
            it->second.ports = ports->second.size();
            for (const gds::CellPort& p : ports->second)
                it->second.port_name_bytes = saturating_add(it->second.port_name_bytes, p.name.size());
        }
        return it->second;
    }

    const gds::LayoutCell& cell_at(size_t cell) const {
        return (layout.cells.begin() + static_cast<ptrdiff_t>(cell))->second;
    }

    const std::vector<Reference>& children_of(size_t cell) {
        if (!listed[cell]) {
            listed[cell] = 1;
            const gds::LayoutCell& c = cell_at(cell);
            children[cell].reserve(c.instances.size());
            for (const gds::CellInstance& inst : c.instances) children[cell].push_back(enters(inst.cell));
        }
        return children[cell];
    }

    // Adds the instances below `root`, entered under a name of `prefix`
    // bytes; false once the total passes the cap.
    bool walk(size_t root, uint64_t prefix) {
        if (memo[root] != kUnknown) return add_below(root, prefix);
        struct Frame {
            size_t cell;
            size_t next = 0;
            FlattenedSize start;    // the totals when the cell was entered
            uint64_t prefix;        // the length of the name it was entered under
            bool met_path = false;  // the subtree referenced a cell on the path
        };
        std::vector<Frame> stack{{root, 0, size, prefix}};
        on_path[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<Reference>& kids = children_of(f.cell);
            if (f.next == kids.size()) {
                // A subtree that met no cell on the path counts the same
                // wherever it is entered. One that did lies on a cycle and is
                // walked again each time, as flattening does; the cap bounds that.
                if (!f.met_path) {
                    memo[f.cell] = size.instances - f.start.instances;
                    memo_bytes[f.cell] = size.name_bytes == kHuge ? kHuge
                                         : size.name_bytes - f.start.name_bytes - memo[f.cell] * f.prefix;
                    memo_ports[f.cell] = size.ports - f.start.ports;
                    memo_port_bytes[f.cell] =
                        size.port_name_bytes == kHuge
                            ? kHuge
                            : size.port_name_bytes - f.start.port_name_bytes - memo_ports[f.cell] * f.prefix;
                }
                on_path[f.cell] = 0;
                const bool met_path = f.met_path;
                stack.pop_back();
                if (!stack.empty()) stack.back().met_path |= met_path;
                continue;
            }
            // The child's flattened name: the cell's, "~" and its own.
            const uint64_t name = saturating_add(f.prefix, 1 + cell_at(f.cell).instances[f.next].name.size());
            const Reference& child = kids[f.next++];
            const size_t c = child.cell;
            if (!add(1, name)) return false;
            if (c == kNoCell) {
                add_ports(size, name, child.ports, child.port_name_bytes);
                continue;
            }
            if (on_path[c]) {
                f.met_path = true;
            } else if (memo[c] != kUnknown) {
                if (!add_below(c, name)) return false;
            } else {
                on_path[c] = 1;
                stack.push_back({c, 0, size, name});  // `f` is not used after this
            }
        }
        return true;
    }

    bool add(uint64_t n, uint64_t bytes) {
        size.instances += n;
        size.name_bytes = saturating_add(size.name_bytes, bytes);
        return size.instances <= cap;
    }

    // The counted subtree of `cell` entered under a name of `prefix` bytes.
    bool add_below(size_t cell, uint64_t prefix) {
        add_ports(size, prefix, memo_ports[cell], memo_port_bytes[cell]);
        return add(memo[cell], saturating_add(memo_bytes[cell], saturating_mul(memo[cell], prefix)));
    }
};

}  // namespace

FlattenedSize flattened_size(const gds::GdsLayout& layout, const gds::LayoutCell& top, const HierarchySet& hierarchy,
                             uint64_t cap) {
    Counter counter(layout, hierarchy, cap);
    for (const gds::CellInstance& inst : top.instances) {
        if (!counter.add(1, inst.name.size())) break;
        const Counter::Reference& reference = counter.enters(inst.cell);
        if (reference.cell == kNoCell)
            add_ports(counter.size, inst.name.size(), reference.ports, reference.port_name_bytes);
        else if (!counter.walk(reference.cell, inst.name.size())) break;
    }
    return counter.size;
}

void add_leaf(FlattenedSize& size, uint64_t name_bytes, uint64_t ports, uint64_t port_name_bytes) {
    size.instances = saturating_add(size.instances, 1);
    size.name_bytes = saturating_add(size.name_bytes, name_bytes);
    add_ports(size, name_bytes, ports, port_name_bytes);
}

uint64_t flattening_cost(const FlattenedSize& size) {
    const uint64_t instances = saturating_add(saturating_mul(size.instances, kFlattenedInstanceBytes),
                                              saturating_mul(size.name_bytes, kFlattenedNameByteBytes));
    const uint64_t ports = saturating_add(saturating_mul(size.ports, kPlacedPortBytes),
                                          saturating_mul(size.port_name_bytes, kPlacedPortNameByteBytes));
    return saturating_add(instances, ports);
}

uint64_t flattened_instance_count(const gds::GdsLayout& layout, const gds::LayoutCell& top,
                                  const HierarchySet& hierarchy, uint64_t cap) {
    const uint64_t n = flattened_size(layout, top, hierarchy, cap).instances;
    return n > cap ? cap + 1 : n;
}

}  // namespace zarvo::extract
