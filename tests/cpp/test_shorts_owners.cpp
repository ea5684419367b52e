#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shorts/owner_registry.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::shorts;
using lvs_test::netlist;
using zarvo::extract::ComponentPortTable;
using zarvo::netlist::InstancePort;

namespace {

ComponentPortTable table(std::initializer_list<std::pair<const char*, std::vector<std::string>>> entries) {
    ComponentPortTable t;
    for (const auto& [component, ports] : entries) t.insert_or_assign(component, ports);
    return t;
}

// "name: inst,port inst,port" per owner, in owner order.
std::vector<std::string> owners(const OwnerRegistry& r) {
    std::vector<std::string> out;
    for (size_t k = 0; k < r.names.size(); ++k) {
        std::string t = std::string(r.names[k]) + ":";
        for (const Member& m : r.members(k)) t += " " + m.owned().to_string();
        out.push_back(t);
    }
    return out;
}

const ComponentPortTable kTable = table({{"mmi", {"o1", "o2", "o3"}}, {"wg", {"o1", "o2"}}, {"fill", {}}});

}  // namespace

TEST(OwnerRegistry, ChainsRunFromOwnerToOwner) {
    // A -> w1 -> w2 -> B, and from B's o3 into w3, whose other end is open.
    auto n = netlist({{"A", "mmi"}, {"w1", "wg"}, {"w2", "wg"}, {"B", "mmi"}, {"w3", "wg"}},
                     {{"A,o2", "w1,o1"}, {"w1,o2", "w2,o1"}, {"w2,o2", "B,o1"}, {"B,o3", "w3,o1"}});
    OwnerRegistry r = build_owner_registry(n, kTable);
    EXPECT_EQ(owners(r), (std::vector<std::string>{
                             "A: A,o1 A,o2 A,o3",
                             "B: B,o1 B,o2 B,o3",
                             "A,o2 -> B,o1: A,o2 B,o1",  // the run is traced from the end met first
                             "B,o3 -> ...: B,o3",
                         }));
    EXPECT_EQ(*r.owner_of("w1"), 2u);
    EXPECT_EQ(*r.owner_of("w2"), 2u);
    EXPECT_EQ(*r.owner_of("w3"), 3u);
    EXPECT_EQ(*r.owner_of("B"), 1u);
    EXPECT_FALSE(r.owner_of("A,o2 -> B,o1").has_value());
}

TEST(OwnerRegistry, WhatNoTraceReaches) {
    // No nets: owners by count (3 ports, then 2 ports with their exposed
    // ports as members, then the rest). Two owners joined directly start no
    // trace. A ring of two-port instances touching nothing else is never
    // traced: each is its own owner with its connected ports.
    auto lone = netlist({{"m", "mmi"}, {"f", "fill"}, {"w", "wg"}, {"x", "unknown"}}, {}, {{"in", "w,o1"}});
    EXPECT_EQ(owners(build_owner_registry(lone, kTable)),
              (std::vector<std::string>{"m: m,o1 m,o2 m,o3", "f:", "w: w,o1", "x:"}));

    auto direct = netlist({{"A", "mmi"}, {"B", "mmi"}}, {{"A,o2", "B,o1"}});
    EXPECT_EQ(build_owner_registry(direct, kTable).size(), 2u);

    auto ring = netlist({{"r1", "wg"}, {"r2", "wg"}}, {{"r1,o2", "r2,o1"}, {"r2,o2", "r1,o1"}});
    EXPECT_EQ(owners(build_owner_registry(ring, kTable)),
              (std::vector<std::string>{"r1: r1,o2 r1,o1", "r2: r2,o1 r2,o2"}));
}

TEST(OwnerRegistry, CountsFromConnectionsAndTheWayOut) {
    // "ghost" is named by nets only: two distinct ports make it two-port and
    // part of the chain. "t" is entered by o1 and has three entries: it
    // leaves through the first whose port is not o1.
    auto n = netlist({{"A", "mmi"}, {"t", "tee"}, {"B", "mmi"}, {"C", "mmi"}},
                     {{"A,o1", "ghost,a"}, {"ghost,b", "t,o1"}, {"t,o1", "C,o3"}, {"t,o2", "B,o2"}, {"t,o3", "C,o1"}});
    ComponentPortTable t = kTable;
    t.insert_or_assign("tee", std::vector<std::string>{"o1", "o2"});
    OwnerRegistry r = build_owner_registry(n, t);
    EXPECT_EQ(owners(r), (std::vector<std::string>{
                             "A: A,o1 A,o2 A,o3",
                             "B: B,o1 B,o2 B,o3",
                             "C: C,o1 C,o2 C,o3",
                             "A,o1 -> B,o2: A,o1 B,o2",
                         }));
    EXPECT_EQ(*r.owner_of("ghost"), 3u);
    EXPECT_EQ(*r.owner_of("t"), 3u);
}

TEST(OwnerRegistry, ManyPortsCountOnceEach) {
    // "hub" has no port list: it counts the distinct ports it is named with,
    // here 40 (one of them twice, one also exposed), so it owns its shapes
    // with those 40 ports as members, in first-found order.
    zarvo::netlist::ExtractedNetlist n;
    n.instances.insert_or_assign("hub", "bus");
    for (int k = 0; k < 40; ++k) {
        std::string leaf = "m" + std::to_string(k);
        n.instances.insert_or_assign(leaf, "mmi");
        n.nets.push_back({{"hub", "p" + std::to_string(k)}, {leaf, "o1"}});
    }
    n.nets.push_back({{"hub", "p7"}, {"m0", "o2"}});
    n.ports.insert_or_assign("out", InstancePort{"hub", "p39"});
    OwnerRegistry r = build_owner_registry(n, kTable);
    ASSERT_EQ(r.names[0], "hub");
    auto members = r.owned_members(0);
    ASSERT_EQ(members.size(), 40u);
    EXPECT_EQ(members[7], (InstancePort{"hub", "p7"}));
    EXPECT_EQ(members[39], (InstancePort{"hub", "p39"}));
}

TEST(OwnerRegistry, EachInstanceCountsItsOwnCellsPorts) {
    // Components pad and wire. Given the cells' ports, P1 and P2 have four
    // ports of their own although the table lists two for "pad". F's cell
    // has none, so F counts its one connected port; G, which no cell places,
    // keeps the table's two and so lies on F's chain.
    const std::vector<zarvo::gds::CellPort> four{{"e1"}, {"e2"}, {"e3"}, {"e4"}}, none, two{{"o1"}, {"o2"}};
    auto n = netlist({{"P1", "pad"}, {"W", "wire"}, {"P2", "pad"}, {"F", "pad"}, {"G", "pad"}},
                     {{"P1,e3", "W,o1"}, {"W,o2", "P2,e1"}, {"F,x", "G,e2"}});
    const ComponentPortTable t = table({{"pad", {"e1", "pad"}}, {"wire", {"o1", "o2"}}});
    const InstanceCellPorts cells{&four, &two, &four, &none, nullptr};
    EXPECT_EQ(owners(build_owner_registry(n, t, &cells)), (std::vector<std::string>{
                                                              "P1: P1,e1 P1,e2 P1,e3 P1,e4",
                                                              "P2: P2,e1 P2,e2 P2,e3 P2,e4",
                                                              "F: F,x",
                                                              "P1,e3 -> P2,e1: P1,e3 P2,e1",
                                                              "F,x -> ...: F,x",
                                                          }));
    // By the table alone every pad is a two-port: no pad owns its shapes.
    EXPECT_EQ(owners(build_owner_registry(n, t)), (std::vector<std::string>{
                                                      "P1: P1,e3",
                                                      "W: W,o1 W,o2",
                                                      "P2: P2,e1",
                                                      "F: F,x",
                                                      "G: G,e2",
                                                  }));
}
