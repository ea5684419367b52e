// How many instances flattening a layout's hierarchy expands, counted before
// any is built. Cells placed many times multiply: a few kilobytes of GDS
// whose cells each place two of the next ask for billions of instances.
#pragma once

#include <cstdint>

#include "core/extract/flatten_instances.hpp"
#include "core/gds/gds_layout.hpp"

namespace zarvo::extract {

// The instances, hierarchical and leaf, that extraction visits when it
// flattens the instances of `top` whose component is in `hierarchy`, counted
// as flatten_instances walks them (references into a cell already on the
// path are not followed). Counting stops once it passes `cap`, and the result
// is then larger than `cap`; it never takes more than about `cap` steps.
uint64_t flattened_instance_count(const gds::GdsLayout& layout, const gds::LayoutCell& top,
                                  const HierarchySet& hierarchy, uint64_t cap);

}  // namespace zarvo::extract
