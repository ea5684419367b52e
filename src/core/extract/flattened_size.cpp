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

struct Counter {
    const gds::GdsLayout& layout;
    const HierarchySet& hierarchy;
    uint64_t cap;
    FlattenedSize size;

    std::unordered_map<std::string_view, size_t> entered;  // referenced name -> cell entered, or kNoCell
    // Per cell, the cell each of its references enters (kNoCell for a leaf or
    // a missing cell), filled on first entry.
    std::vector<std::vector<size_t>> children;
    std::vector<char> listed;
    // Instances below a cell and the bytes their names add to the name the
    // cell is entered under, when they do not depend on the path.
    std::vector<uint64_t> memo;
    std::vector<uint64_t> memo_bytes;
    std::vector<char> on_path;   // whether the cell is on the walk's path

    Counter(const gds::GdsLayout& l, const HierarchySet& h, uint64_t c)
        : layout(l), hierarchy(h), cap(c), children(l.cells.size()), listed(l.cells.size(), 0),
          memo(l.cells.size(), kUnknown), memo_bytes(l.cells.size(), 0), on_path(l.cells.size(), 0) {}

    // The cell a reference is flattened into, as flatten_instances decides.
    size_t enters(const std::string& cell) {
        auto [it, fresh] = entered.try_emplace(cell, kNoCell);
        if (fresh && hierarchy.contains(gds::component_name(layout, cell))) {
            auto found = layout.cells.find(cell);
            if (found != layout.cells.end()) it->second = static_cast<size_t>(found - layout.cells.begin());
        }
        return it->second;
    }

    const gds::LayoutCell& cell_at(size_t cell) const {
        return (layout.cells.begin() + static_cast<ptrdiff_t>(cell))->second;
    }

    const std::vector<size_t>& children_of(size_t cell) {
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
            uint64_t start;         // the totals when the cell was entered
            uint64_t start_bytes;
            uint64_t prefix;        // the length of the name it was entered under
            bool met_path = false;  // the subtree referenced a cell on the path
        };
        std::vector<Frame> stack{{root, 0, size.instances, size.name_bytes, prefix}};
        on_path[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<size_t>& kids = children_of(f.cell);
            if (f.next == kids.size()) {
                // A subtree that met no cell on the path counts the same
                // wherever it is entered. One that did lies on a cycle and is
                // walked again each time, as flattening does; the cap bounds that.
                if (!f.met_path) {
                    memo[f.cell] = size.instances - f.start;
                    const uint64_t below = size.name_bytes - f.start_bytes;
                    memo_bytes[f.cell] = size.name_bytes == kHuge ? kHuge : below - memo[f.cell] * f.prefix;
                }
                on_path[f.cell] = 0;
                const bool met_path = f.met_path;
                stack.pop_back();
                if (!stack.empty()) stack.back().met_path |= met_path;
                continue;
            }
            // The child's flattened name: the cell's, "~" and its own.
            const uint64_t name = saturating_add(f.prefix, 1 + cell_at(f.cell).instances[f.next].name.size());
            const size_t c = kids[f.next++];
            if (!add(1, name)) return false;
            if (c == kNoCell) continue;
            if (on_path[c]) {
                f.met_path = true;
            } else if (memo[c] != kUnknown) {
                if (!add_below(c, name)) return false;
            } else {
                on_path[c] = 1;
                stack.push_back({c, 0, size.instances, size.name_bytes, name});  // `f` is not used after this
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
        return add(memo[cell], saturating_add(memo_bytes[cell], saturating_mul(memo[cell], prefix)));
    }
};

}  // namespace

FlattenedSize flattened_size(const gds::GdsLayout& layout, const gds::LayoutCell& top, const HierarchySet& hierarchy,
                             uint64_t cap) {
    Counter counter(layout, hierarchy, cap);
    for (const gds::CellInstance& inst : top.instances) {
        if (!counter.add(1, inst.name.size())) break;
        size_t cell = counter.enters(inst.cell);
        if (cell != kNoCell && !counter.walk(cell, inst.name.size())) break;
    }
    return counter.size;
}

uint64_t flattening_cost(const FlattenedSize& size) {
    return saturating_add(saturating_mul(size.instances, kFlattenedInstanceBytes),
                          saturating_mul(size.name_bytes, kFlattenedNameByteBytes));
}

uint64_t flattened_instance_count(const gds::GdsLayout& layout, const gds::LayoutCell& top,
                                  const HierarchySet& hierarchy, uint64_t cap) {
    const uint64_t n = flattened_size(layout, top, hierarchy, cap).instances;
    return n > cap ? cap + 1 : n;
}

}  // namespace zarvo::extract
