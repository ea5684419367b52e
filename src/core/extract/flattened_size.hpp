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
// names), saturating; and the ports the leaves among them place, with the
// bytes of each port's instance and port name ("a~b~c,o1" holds both), the
// top cell's own leaves included. Past `cap` all stop where counting stopped.
struct FlattenedSize {
    uint64_t instances = 0;
    uint64_t name_bytes = 0;
    uint64_t ports = 0;
    uint64_t port_name_bytes = 0;
};
FlattenedSize flattened_size(const gds::GdsLayout& layout, const gds::LayoutCell& top, const HierarchySet& hierarchy,
                             uint64_t cap);

// Adds to `size` a leaf of the top cell itself, named in `name_bytes` bytes,
// placing `ports` ports whose own names take `port_name_bytes` in all.
void add_leaf(FlattenedSize& size, uint64_t name_bytes, uint64_t ports, uint64_t port_name_bytes);

// About what the LVS run holds at its peak for each flattened instance and
// each byte of its name (measured: a leaf whose every instance is missing
// from the schematic, reported as lyrdb, takes some 1.4 KB at names of 50
// bytes and 7.5 KB at 860), and for each placed port in a net and each byte
// of its instance and port name (measured: a chip of abutting waveguides
// takes at most some 350 bytes per port at names of 20 bytes), with some
// room; the bytes for all of `size`.
inline constexpr uint64_t kFlattenedInstanceBytes = 1200;
inline constexpr uint64_t kFlattenedNameByteBytes = 8;
inline constexpr uint64_t kPlacedPortBytes = 300;
inline constexpr uint64_t kPlacedPortNameByteBytes = 4;
uint64_t flattening_cost(const FlattenedSize& size);

// What an open port holds beyond that, reported on its own, and with its
// place when the port places are kept (measured: ports all open on
// instances all missing from the schematic take some 650 bytes of address
// space in all at names of 23 bytes reported as JSON, 1.35 KB as lyrdb, and
// grow by some 6.5 bytes a byte of name), with room for the report's text,
// which grows by doubling.
inline constexpr uint64_t kOpenPortBytes = 500;
inline constexpr uint64_t kOpenPlacedPortBytes = 1300;
inline constexpr uint64_t kOpenPortNameByteBytes = 4;

// What a net holds past one a port, where ports piled up at one point pair
// every way (measured: some 150 bytes a net from extraction through the
// comparison at names of 12 bytes).
inline constexpr uint64_t kExtraNetBytes = 150;

}  // namespace zarvo::extract
