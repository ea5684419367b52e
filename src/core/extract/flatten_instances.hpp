// Walks the hierarchy below one instance, naming nested instances by their
// "~"-joined path and composing their transforms, and hands every leaf (an
// instance whose component is not flattened further) to the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/extract/instance_transform.hpp"
#include "core/gds/gds_layout.hpp"

namespace zarvo::extract {

// Component names whose instances are flattened into their own instances.
using HierarchySet = std::unordered_set<std::string>;

// One leaf: full name, referenced cell, component and composed transform;
// `copy` when it, or an instance it lies in, is a later instance of a name
// in its cell (gds::name_copies), which no schematic can hold.
struct LeafInstance {
    const std::string& name;
    const std::string& cell;
    const std::string& component;
    const InstanceTransform& transform;
    bool copy = false;
};

using LeafAction = std::function<void(const LeafInstance&)>;

// Leaves reach `on_leaf` depth first, in the cells' instance order; with
// `on_branch`, every nested instance that is flattened further reaches it
// first, before the leaves below it. Components are named by
// gds::component_name. A cell that is already being walked further up the
// same path is not entered again, so a hierarchy that references itself ends
// instead of recursing forever; the walk keeps its own stack, so deep
// hierarchies cannot overflow the call stack either.
// `copy`: whether the walk starts inside a copy.
void flatten_instances(const gds::GdsLayout& layout, std::string_view cell_name, std::string_view prefix,
                       const InstanceTransform& transform, const HierarchySet& hierarchy, const LeafAction& on_leaf,
                       const LeafAction* on_branch = nullptr, bool copy = false);

}  // namespace zarvo::extract
