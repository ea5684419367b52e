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

// The same count, and the bytes of the flattened names those instances get
// ("a~b~c": a deep hierarchy of long names makes few instances of huge
// names), saturating. Past `cap` both stop where counting stopped.
struct FlattenedSize {
    uint64_t instances = 0;
    uint64_t name_bytes = 0;
};
FlattenedSize flattened_size(const gds::GdsLayout& layout, const gds::LayoutCell& top, const HierarchySet& hierarchy,
                             uint64_t cap);

// About what the LVS run holds for each flattened instance at its peak, and
// for each byte of its name (measured: a leaf whose every instance is missing
// from the schematic, reported as lyrdb, takes some 1.4 KB at names of 50
// bytes and 7.5 KB at 860), with some room; the bytes for the whole walk.
inline constexpr uint64_t kFlattenedInstanceBytes = 1200;
inline constexpr uint64_t kFlattenedNameByteBytes = 8;
uint64_t flattening_cost(const FlattenedSize& size);

}  // namespace zarvo::extract
