#include "core/extract/flatten_instances.hpp"

#include <vector>

namespace zarvo::extract {

namespace {

struct Frame {
    const gds::LayoutCell* cell;
    std::string_view cell_name;  // the key in the layout's cell map
    size_t next;                 // next child to visit
    size_t path_length;          // length of this frame's prefix in the shared path
    InstanceTransform transform;
    bool copy;                   // the instance walked, or one above it, is a copy
};

}  // namespace

void flatten_instances(const gds::GdsLayout& layout, std::string_view cell_name, std::string_view prefix,
                       const InstanceTransform& transform, const HierarchySet& hierarchy, const LeafAction& on_leaf,
                       const LeafAction* on_branch, bool copy) {
    auto start = layout.cells.find(std::string(cell_name));
    if (start == layout.cells.end()) return;

    // One path buffer shared by all frames keeps memory linear in the depth.
    std::string path(prefix);
    std::string name;
    std::vector<Frame> stack;
    std::unordered_set<std::string_view> on_path;
    stack.push_back(Frame{&start->second, start->first, 0, path.size(), transform, copy});
    on_path.insert(start->first);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.cell->instances.size()) {
            on_path.erase(frame.cell_name);
            stack.pop_back();
            continue;
        }
        const gds::CellInstance& child = frame.cell->instances[frame.next++];
        const std::string component = gds::component_name(layout, child.cell);
        path.resize(frame.path_length);
        const InstanceTransform t = compose(frame.transform, child);
        const bool in_copy = frame.copy || child.copy;
        if (!hierarchy.empty() && hierarchy.contains(component)) {
            auto it = layout.cells.find(child.cell);
            if (it == layout.cells.end() || on_path.contains(it->first)) continue;
            path.append("~").append(child.name);
            if (on_branch) (*on_branch)(LeafInstance{path, child.cell, component, t, in_copy});
            on_path.insert(it->first);
            // `frame` is not used after this.
            stack.push_back(Frame{&it->second, it->first, 0, path.size(), t, in_copy});
        } else {
            name.assign(path).append("~").append(child.name);
            on_leaf(LeafInstance{name, child.cell, component, t, in_copy});
        }
    }
}

}  // namespace zarvo::extract
