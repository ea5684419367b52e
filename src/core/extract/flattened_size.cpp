#include "core/extract/flattened_size.hpp"

#include <limits>
#include <unordered_map>
#include <vector>

#include "core/gds/gds_layout.hpp"

namespace zarvo::extract {

namespace {

constexpr size_t kNoCell = std::numeric_limits<size_t>::max();
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

struct Counter {
    const gds::GdsLayout& layout;
    const HierarchySet& hierarchy;
    uint64_t cap;
    uint64_t total = 0;

    std::unordered_map<std::string_view, size_t> entered;  // referenced name -> cell entered, or kNoCell
    // Per cell, the cell each of its references enters (kNoCell for a leaf or
    // a missing cell), filled on first entry.
    std::vector<std::vector<size_t>> children;
    std::vector<char> listed;
    std::vector<uint64_t> memo;  // instances below a cell, when they do not depend on the path
    std::vector<char> on_path;   // whether the cell is on the walk's path

    Counter(const gds::GdsLayout& l, const HierarchySet& h, uint64_t c)
        : layout(l), hierarchy(h), cap(c), children(l.cells.size()), listed(l.cells.size(), 0),
          memo(l.cells.size(), kUnknown), on_path(l.cells.size(), 0) {}

    // The cell a reference is flattened into, as flatten_instances decides.
    size_t enters(const std::string& cell) {
        auto [it, fresh] = entered.try_emplace(cell, kNoCell);
        if (fresh && hierarchy.contains(gds::component_name(layout, cell))) {
            auto found = layout.cells.find(cell);
            if (found != layout.cells.end()) it->second = static_cast<size_t>(found - layout.cells.begin());
        }
        return it->second;
    }

    const std::vector<size_t>& children_of(size_t cell) {
        if (!listed[cell]) {
            listed[cell] = 1;
            const gds::LayoutCell& c = (layout.cells.begin() + static_cast<ptrdiff_t>(cell))->second;
            children[cell].reserve(c.instances.size());
            for (const gds::CellInstance& inst : c.instances) children[cell].push_back(enters(inst.cell));
        }
        return children[cell];
    }

    // Adds the instances below `root`; false once the total passes the cap.
    bool walk(size_t root) {
        if (memo[root] != kUnknown) return add(memo[root]);
        struct Frame {
            size_t cell;
            size_t next = 0;
            uint64_t start;         // the total when the cell was entered
            bool met_path = false;  // the subtree referenced a cell on the path
        };
        std::vector<Frame> stack{{root, 0, total}};
        on_path[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<size_t>& kids = children_of(f.cell);
            if (f.next == kids.size()) {
                // A subtree that met no cell on the path counts the same
                // wherever it is entered. One that did lies on a cycle and is
                // walked again each time, as flattening does; the cap bounds that.
                if (!f.met_path) memo[f.cell] = total - f.start;
                on_path[f.cell] = 0;
                const bool met_path = f.met_path;
                stack.pop_back();
                if (!stack.empty()) stack.back().met_path |= met_path;
                continue;
            }
            const size_t c = kids[f.next++];
            if (!add(1)) return false;
            if (c == kNoCell) continue;
            if (on_path[c]) {
                f.met_path = true;
            } else if (memo[c] != kUnknown) {
                if (!add(memo[c])) return false;
            } else {
                on_path[c] = 1;
                stack.push_back({c, 0, total});  // `f` is not used after this
            }
        }
        return true;
    }

    bool add(uint64_t n) {
        total += n;
        return total <= cap;
    }
};

}  // namespace

uint64_t flattened_instance_count(const gds::GdsLayout& layout, const gds::LayoutCell& top,
                                  const HierarchySet& hierarchy, uint64_t cap) {
    Counter counter(layout, hierarchy, cap);
    for (const gds::CellInstance& inst : top.instances) {
        if (!counter.add(1)) return cap + 1;
        size_t cell = counter.enters(inst.cell);
        if (cell != kNoCell && !counter.walk(cell)) return cap + 1;
    }
    return counter.total;
}

}  // namespace zarvo::extract
