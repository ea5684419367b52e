/*
 * Exercises the netlist conversions: reading netlists from YAML or JSON, expanding array instance
 * names, converting between the declared and the extracted (flat) form, flattening a hierarchy of
 * netlists into leaf instances, restoring instance settings onto flattened names, and refusing
 * expansions past the size and memory bounds. The anonymous-namespace helpers parse input and
 * render instances, nets and ports as strings in container order. Each expectation therefore
 * checks order as well as content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlist/flatten.hpp"
#include "netlist/memory_budget.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/recursive_netlist.hpp"

using namespace zarvo::netlist;

namespace {

// Records a non-fatal failure carrying the parser's message, then returns an empty map so the test
// keeps running and fails again on its own assertions.
RecursiveNetlist netlists(std::string_view yaml) {
    auto r = recursive_netlist_from_yaml(yaml);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? std::move(*r) : RecursiveNetlist{};
}

// Same pattern as above for a single netlist: a parse failure is reported and an empty netlist
// comes back.
GfNetlist netlist(std::string_view yaml) {
    auto r = gf_netlist_from_yaml(yaml);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? std::move(*r) : GfNetlist{};
}

// Renders each entry as "name=component", keeping the map's iteration order, so a reordered
// expansion fails the comparison.
std::vector<std::string> names(const OrderedMap<std::string, std::string>& instances) {
    std::vector<std::string> out;
    for (const auto& [name, component] : instances) out.push_back(name + "=" + component);
    return out;
}

// Each net becomes "p1 p2", with endpoints printed as "instance,port" as the expectations show.
std::vector<std::string> nets(const ExtractedNetlist& n) {
    std::vector<std::string> out;
    for (const Net& net : n.nets) out.push_back(net.p1.to_string() + " " + net.p2.to_string());
    return out;
}

std::vector<std::string> ports(const ExtractedNetlist& n) {
    std::vector<std::string> out;
    for (const auto& [name, port] : n.ports) out.push_back(name + "=" + port.to_string());
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

// A 2x3 array gives six names m<column.row> with the column varying slowest. The explicit "m<0.1>"
// entry takes that element's place and component instead of adding a seventh. Both the 1x1 and 0x5
// arrays keep their plain names.
TEST(ExpandInstanceNames, ArraysGiveOneNamePerElementColumnsOuter) {
    GfNetlist n = netlist(R"(instances:
  m: {component: c, array: {columns: 2, rows: 3}}
  m<0.1>: other
  one: {component: d, array: [1, 1]}
  none: {component: e, array: [0, 5]}
  grid: {component: g, array: [11, 4]}
)");
    auto expanded = expand_instance_names(n.instances);
    Texts got = names(expanded);
    // Six from m (the explicit m<0.1> merged in), one each for "one" and "none", and 11*4 = 44
    // from grid, the last being grid<10.3>.
    ASSERT_EQ(got.size(), 6u + 2u + 44u);
    EXPECT_EQ(Texts(got.begin(), got.begin() + 8),
              (Texts{"m<0.0>=c", "m<0.1>=other", "m<0.2>=c", "m<1.0>=c", "m<1.1>=c", "m<1.2>=c", "one=d", "none=e"}));
    EXPECT_EQ(got.back(), "grid<10.3>=g");
    // The largest 64-bit column index is printed in full.
    EXPECT_EQ(array_element_name("x", 18446744073709551615ull, 0), "x<18446744073709551615.0>");
}

// Nets come from connections first, then the nets list as written (the duplicate a,o1-b,o1 is
// kept), then every route's links. Links and ports naming undeclared instances (x, y, zz) pass
// through unchecked. Placements, route settings and unknown keys do not appear in the result.
TEST(GfToExtracted, ConnectionsThenNetsThenRouteLinks) {
    GfNetlist n = netlist(R"(instances: {a: s, b: s, c: s, d: s}
connections: {'a,o1': 'b,o1'}
nets:
- {p1: 'b,o2', p2: 'c,o1'}
- {p1: 'a,o1', p2: 'b,o1'}
routes:
  r: {links: {'c,o2': 'd,o1', 'x,o9': 'y,o9'}, settings: {w: 1}}
ports: {in: 'a,o2', ghost: 'zz,o1'}
placements: {a: {x: 1}}
extra: 1
)");
    ExtractedNetlist flat = gf_to_extracted(n);
    EXPECT_EQ(names(flat.instances), (Texts{"a=s", "b=s", "c=s", "d=s"}));
    EXPECT_EQ(nets(flat), (Texts{"a,o1 b,o1", "b,o2 c,o1", "a,o1 b,o1", "c,o2 d,o1", "x,o9 y,o9"}));
    EXPECT_EQ(ports(flat), (Texts{"in=a,o2", "ghost=zz,o1"}));
    // The overload taking the netlist by rvalue must give the same result as the one taking it by
    // reference.
    GfNetlist copy = n;
    EXPECT_EQ(gf_to_extracted(std::move(copy)), flat);
}

// Only instances, nets and ports come out, instance order is kept (b before a), and each instance
// gets an empty settings object. Converting back yields the original.
TEST(ExtractedToGf, BareInstancesAndNothingElse) {
    EXPECT_EQ(extracted_to_gf(ExtractedNetlist{}), GfNetlist{});
    ExtractedNetlist flat;
    flat.instances.insert_or_assign("b", "s");
    flat.instances.insert_or_assign("a", "t");
    flat.nets.push_back({{"a", "o1"}, {"b", "o1"}});
    flat.ports.insert_or_assign("o1", InstancePort{"a", "o2"});
    GfNetlist gf = extracted_to_gf(flat);
    EXPECT_EQ(*gf.to_json_compact(),
              R"({"instances":{"b":{"component":"s","settings":{}},"a":{"component":"t","settings":{}}},)"
              R"("nets":[{"p1":"a,o1","p2":"b,o1"}],"ports":{"o1":"a,o2"}})");
    EXPECT_EQ(gf_to_extracted(gf), flat);
}

// Instances whose component names another netlist in the map are replaced, in place, by that
// netlist's flattened instances with names joined by "~". Arrays of leaf components expand element
// by element at every depth.
TEST(FlattenNetlist, RewiresThroughEveryDepth) {
    RecursiveNetlist m = netlists(R"(T:
  instances: {a: A, t: leaf, arr: {component: leaf, array: [2, 1]}}
  nets:
  - {p1: 'a,out', p2: 't,o1'}
  - {p1: 'a,missing', p2: 'arr,o1'}
  ports: {top_out: 'a,out', top_t: 't,o2'}
A:
  instances: {b: B, x: leaf}
  connections: {'x,o1': 'b,out'}
  ports: {out: 'b,out', ax: 'x,o2'}
B:
  instances: {c: leaf, g: {component: leaf, array: [1, 2]}}
  nets: [{p1: 'c,o2', p2: 'g,o1'}]
  ports: {out: 'c,o1'}
)");
    // a,out resolves through A's port out = b,out, then B's port out = c,o1, ending at a~b~c,o1;
    // the same chain rewires the top port top_out.
    auto flat = flatten_netlist(m, "T");
    ASSERT_TRUE(flat.has_value()) << flat.error().to_string();
    EXPECT_EQ(names(flat->instances),
              (Texts{"a~b~c=leaf", "a~b~g<0.0>=leaf", "a~b~g<0.1>=leaf", "a~x=leaf", "t=leaf", "arr<0.0>=leaf",
                     "arr<1.0>=leaf"}));
    // Sub-netlist nets first (innermost first), then each level's own; array
    // endpoints keep their plain names, unexported ports stay as written.
    EXPECT_EQ(nets(*flat), (Texts{"a~b~c,o2 a~b~g,o1", "a~x,o1 a~b~c,o1", "a~b~c,o1 t,o1", "a,missing arr,o1"}));
    EXPECT_EQ(ports(*flat), (Texts{"top_out=a~b~c,o1", "top_t=t,o2"}));

    // Without hierarchical instances, flattening is plain conversion.
    auto b = flatten_netlist(m, "B");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, gf_to_extracted(m.at("B")));
    // An unknown top name is not an error: it yields an empty netlist.
    EXPECT_EQ(*flatten_netlist(m, "nope"), ExtractedNetlist{});
}

// By default an array of a sub-netlist flattens once under its plain name: the 3x3 array p gives
// one p~r, and p,o resolves through S's port o.
TEST(FlattenNetlist, HierarchicalArraysAndRepeatedSubNetlists) {
    RecursiveNetlist m = netlists(R"(T:
  instances: {p: {component: S, array: [3, 3]}, q: S}
  nets: [{p1: 'p,o', p2: 'q,o'}]
S:
  instances: {r: leaf}
  ports: {o: 'r,o1'}
)");
    auto flat = flatten_netlist(m, "T");
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(names(flat->instances), (Texts{"p~r=leaf", "q~r=leaf"}));
    EXPECT_EQ(nets(*flat), (Texts{"p~r,o1 q~r,o1"}));

    // For the comparison with a layout, every element is flattened, columns
    // outer; nets reach the elements' exported ports, not the plain name.
    RecursiveNetlist e = netlists(R"(T:
  instances: {p: {component: S, array: [2, 3]}, q: S, one: {component: S, array: [1, 1]}}
  nets: [{p1: 'p<1.2>,o', p2: 'q,o'}, {p1: 'p,o', p2: 'one,o'}]
  ports: {first: 'p<0.0>,o'}
S:
  instances: {r: leaf, s: {component: leaf, array: [2, 1]}}
  nets: [{p1: 'r,o2', p2: 's<0.0>,o1'}]
  ports: {o: 'r,o1'}
)");
    // Expanded mode flattens each of the six elements of p separately, columns outer. It also
    // expands the 2x1 leaf array s inside S, while q and the 1x1 array one keep plain prefixes.
    auto expanded = flatten_netlist(e, "T", NetlistArrays::Expanded);
    ASSERT_TRUE(expanded.has_value());
    Texts leaves;
    for (const char* element : {"p<0.0>", "p<0.1>", "p<0.2>", "p<1.0>", "p<1.1>", "p<1.2>", "q", "one"})
        for (const char* leaf : {"~r=leaf", "~s<0.0>=leaf", "~s<1.0>=leaf"}) leaves.push_back(element + std::string(leaf));
    EXPECT_EQ(names(expanded->instances), leaves);
    Texts inner;
    for (const char* element : {"p<0.0>", "p<0.1>", "p<0.2>", "p<1.0>", "p<1.1>", "p<1.2>", "q", "one"})
        inner.push_back(element + std::string("~r,o2 ") + element + "~s<0.0>,o1");
    inner.push_back("p<1.2>~r,o1 q~r,o1");
    inner.push_back("p,o one~r,o1");
    // Each element's inner net comes first in element order, then the top nets. A net on element
    // p<1.2> resolves, but one naming the whole array p stays as "p,o".
    EXPECT_EQ(nets(*expanded), inner);
    EXPECT_EQ(ports(*expanded), (Texts{"first=p<0.0>~r,o1"}));
    // Without arrays of netlists both forms agree.
    EXPECT_EQ(*flatten_netlist(m, "S", NetlistArrays::Expanded), *flatten_netlist(m, "S"));
}

// The net chain is built from nets sK,o to sK+1,i, which must resolve to sK~r,o2 and sK+1~r,o1
// through S's ports i and o.
TEST(FlattenNetlist, ManySubInstancesRewireThroughTheirPorts) {
    // Twenty instances of one sub-netlist export forty ports to the top, more
    // than a level usually does; each chain link and port still resolves to
    // its own instance, and an unexported port stays as written.
    std::string yaml = "T:\n  instances: {";
    std::string nets_yaml;
    Texts expected_nets;
    for (int k = 0; k < 20; ++k) {
        yaml += (k ? ", s" : "s") + std::to_string(k) + ": S";
        if (k + 1 < 20) {
            nets_yaml += "  - {p1: 's" + std::to_string(k) + ",o', p2: 's" + std::to_string(k + 1) + ",i'}\n";
            expected_nets.push_back("s" + std::to_string(k) + "~r,o2 s" + std::to_string(k + 1) + "~r,o1");
        }
    }
    // s7,missing names no port of S, so it must survive as written while its other end resolves.
    yaml += "}\n  nets:\n" + nets_yaml + "  - {p1: 's7,missing', p2: 's19,o'}\n";
    yaml += "  ports: {in: 's0,i', out: 's19,o'}\nS:\n  instances: {r: leaf}\n  ports: {i: 'r,o1', o: 'r,o2'}\n";
    expected_nets.push_back("s7,missing s19~r,o2");
    auto flat = flatten_netlist(netlists(yaml.c_str()), "T");
    ASSERT_TRUE(flat.has_value()) << flat.error().to_string();
    EXPECT_EQ(nets(*flat), expected_nets);
    EXPECT_EQ(ports(*flat), (Texts{"in=s0~r,o1", "out=s19~r,o2"}));
}

// The literal 'a~b' and the flattened a~b from A collide. The entry keeps the first one's position
// but takes the later component, "second".
TEST(FlattenNetlist, NameCollisionsKeepTheFirstPositionAndTheLastComponent) {
    RecursiveNetlist m = netlists(R"(T:
  instances: {'a~b': first, a: A, z: last}
A:
  instances: {b: second}
)");
    EXPECT_EQ(names(flatten_netlist(m, "T")->instances), (Texts{"a~b=second", "z=last"}));
}

// The reported cycle starts at the first netlist that repeats on the path, so T is absent from the
// second case's message.
TEST(FlattenNetlist, CyclesAreReportedByName) {
    struct Case {
        const char* yaml;
        const char* top;
        const char* error;
    };
    const Case cases[] = {
        {"A:\n  instances: {self: A}\n", "A", "Parse error: the netlist hierarchy contains a cycle: A -> A"},
        {"T:\n  instances: {x: leaf, a: A}\nA:\n  instances: {b: B}\nB:\n  instances: {c: C}\nC:\n  instances: {back: A}\n",
         "T", "Parse error: the netlist hierarchy contains a cycle: A -> B -> C -> A"},
    };
    for (const auto& c : cases) {
        auto r = flatten_netlist(netlists(c.yaml), c.top);
        ASSERT_FALSE(r.has_value()) << c.yaml;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    // Reusing a netlist in several branches is no cycle.
    auto diamond = flatten_netlist(
        netlists("T:\n  instances: {a: A, b: B}\nA:\n  instances: {d: D}\nB:\n  instances: {d: D}\nD:\n  instances: {x: leaf}\n"),
        "T");
    ASSERT_TRUE(diamond.has_value());
    EXPECT_EQ(names(diamond->instances), (Texts{"a~d~x=leaf", "b~d~x=leaf"}));
}

TEST(FlattenNetlist, DeepHierarchiesNeedNoRecursion) {
    // 20,000 levels, each netlist holding the next: far deeper than any
    // call stack would take.
    constexpr int kDepth = 20'000;
    // Netlist n_i holds one instance "i" of n_{i+1} and exports i's port o. The last level points
    // at a leaf and exports o1, so every reference must descend all 20,000 levels.
    RecursiveNetlist m;
    for (int i = 0; i < kDepth; ++i) {
        GfNetlist n;
        Instance inner;
        inner.component = i + 1 < kDepth ? "n" + std::to_string(i + 1) : "leaf";
        n.instances.insert_or_assign("i", inner);
        n.ports.insert_or_assign("o", InstancePort{"i", i + 1 < kDepth ? "o" : "o1"});
        m.insert_or_assign("n" + std::to_string(i), std::move(n));
    }
    m.at("n0").nets.push_back({{"i", "o"}, {"i", "o"}});
    auto flat = flatten_netlist(m, "n0");
    ASSERT_TRUE(flat.has_value());
    ASSERT_EQ(flat->instances.size(), 1u);
    std::string expected;
    // The flattened name is "i" followed by "~i" for each further level, 20,000 segments in all.
    for (int i = 0; i < kDepth; ++i) expected += i ? "~i" : "i";
    EXPECT_EQ(flat->instances.begin()->first, expected);
    EXPECT_EQ(flat->ports.at("o"), (InstancePort{expected, "o1"}));
    ASSERT_EQ(flat->nets.size(), 1u);
    EXPECT_EQ(flat->nets[0].p1, (InstancePort{expected, "o1"}));
}

// Flattening and converting back loses settings and the virtual flag. Restoring walks each
// "~"-separated name down from T to the declaring instance and copies them back.
TEST(RestoreInstanceSettings, FollowsThePathDownTheHierarchy) {
    RecursiveNetlist m = netlists(R"(T:
  instances:
    a: A
    t: {component: leaf, settings: {length: 3}, virtual: true}
    arr: {component: leaf, array: [2, 1], settings: {w: 1}}
A:
  instances:
    b: {component: leaf, settings: {z: 1, y: {q: 2}}, virtual: true}
)");
    // Strays with an empty segment (a~~b), a segment below a leaf (a~b~c or t~x) must come through
    // unchanged.
    GfNetlist gf = extracted_to_gf(*flatten_netlist(m, "T"));
    Instance stray;
    stray.component = "leaf";
    gf.instances.insert_or_assign("a~~b", stray);
    gf.instances.insert_or_assign("a~b~c", stray);
    gf.instances.insert_or_assign("t~x", stray);
    restore_instance_settings(gf, m, "T");
    // Expanded array elements arr<0.0> and arr<1.0> keep empty settings, so the w: 1 of their
    // declaration is not restored. Settings serialise with keys sorted (y before z), and empty
    // nets are omitted while empty ports are not.
    EXPECT_EQ(*gf.to_json_compact(),
              R"({"instances":{"a~b":{"component":"leaf","settings":{"y":{"q":2},"z":1},"virtual":true},)"
              R"("t":{"component":"leaf","settings":{"length":3},"virtual":true},)"
              R"("arr<0.0>":{"component":"leaf","settings":{}},"arr<1.0>":{"component":"leaf","settings":{}},)"
              R"("a~~b":{"component":"leaf","settings":{}},"a~b~c":{"component":"leaf","settings":{}},)"
              R"("t~x":{"component":"leaf","settings":{}}},"ports":{}})");
    GfNetlist untouched = gf;
    // An unknown top name leaves the netlist exactly as it was.
    restore_instance_settings(untouched, m, "missing");
    EXPECT_EQ(untouched, gf);
}

TEST(ExpansionLimit, HugeArraysAndExponentialHierarchiesAreRefused) {
    // One instance asking for 10^12 array elements fails to read.
    auto huge = recursive_netlist_from_json(
        R"({"top": {"instances": {"a": {"component": "wg", "array": {"columns": 1000000, "rows": 1000000}}}}})");
    // 1,000,000 x 1,000,000 = 10^12 elements exceeds the 20,000,000 read bound.
    ASSERT_FALSE(huge.has_value());
    EXPECT_NE(huge.error().find("expand to more than 20000000 array elements"), std::string::npos)
        << huge.error();
    // Many instances that are each acceptable add up.
    std::string many = R"({"top": {"instances": {)";
    for (int i = 0; i < 3; ++i) {
        many += (i ? ", " : "") + std::string("\"a") + std::to_string(i) +
                R"(": {"component": "wg", "array": {"columns": 3000, "rows": 3000}})";
    }
    many += "}}}";
    // Each 3000x3000 array is 9,000,000 elements, under the bound, but three add to 27,000,000 and
    // the read fails.
    EXPECT_FALSE(recursive_netlist_from_json(many).has_value());

    // Ten levels of ten instances of the level below: 10^10 leaves.
    std::string tree = "{";
    for (int level = 0; level < 10; ++level) {
        tree += "\"n" + std::to_string(level) + "\": {\"instances\": {";
        for (int i = 0; i < 10; ++i) tree += (i ? ", " : "") + std::string("\"i") + std::to_string(i) + "\": \"n" + std::to_string(level + 1) + "\"";
        tree += "}}, ";
    }
    tree += "\"n10\": {\"instances\": {\"wg\": \"straight\"}}}";
    // Reading succeeds since no single netlist is large; only flattening multiplies the ten levels
    // of ten to 10^10 leaves.
    auto netlists = recursive_netlist_from_json(tree);
    ASSERT_TRUE(netlists.has_value()) << netlists.error();
    auto flat = flatten_netlist(*netlists, "n0");
    ASSERT_FALSE(flat.has_value());
    EXPECT_EQ(flat.error().to_string(),
              "Parse error: the flattened netlist would hold more than 20000000 instances");

    // Arrays of netlists expanded element by element multiply too: four
    // levels of a 100 x 100 array of the level below.
    std::string arrays = "{";
    for (int level = 0; level < 4; ++level) {
        arrays += "\"a" + std::to_string(level) + "\": {\"instances\": {\"g\": {\"component\": \"a" +
                  std::to_string(level + 1) + "\", \"array\": {\"columns\": 100, \"rows\": 100}}}}, ";
    }
    arrays += "\"a4\": {\"instances\": {\"wg\": \"straight\"}}}";
    auto grid = recursive_netlist_from_json(arrays);
    ASSERT_TRUE(grid.has_value()) << grid.error();
    // In the default mode each array flattens once, so this passes. Expanded, four levels of
    // 100*100 give 10^8 leaves, over the same bound with the same message.
    EXPECT_TRUE(flatten_netlist(*grid, "a0").has_value());
    auto each = flatten_netlist(*grid, "a0", NetlistArrays::Expanded);
    ASSERT_FALSE(each.has_value());
    EXPECT_EQ(each.error().to_string(), flat.error().to_string());

    // Below the bound, what the leaves and nets will take decides: a chain of
    // 2,000 netlists whose instance names are 4 KB long flattens into leaves
    // and nets whose names hold every name above them, 8 GB of them.
    auto of = [](std::string component) {
        Instance i;
        i.component = std::move(component);
        return i;
    };
    RecursiveNetlist chain;
    for (int level = 0; level < 2000; ++level) {
        GfNetlist n;
        // Each level's instance name is 4,000 copies of one letter, cycling a to z, so flattened
        // names grow by about 4 KB per level.
        const std::string name(4000, static_cast<char>('a' + level % 26));
        n.instances.insert_or_assign(name, of("n" + std::to_string(level + 1)));
        n.instances.insert_or_assign("wg", of("straight"));
        n.nets.push_back(Net{InstancePort{name, "o1"}, InstancePort{"wg", "o2"}});
        chain.insert_or_assign("n" + std::to_string(level), std::move(n));
    }
    // (Some 8 GB of names, about 100 GB as the flattening counts them.)
    if (memory_budget() > 100'000'000'000) GTEST_SKIP() << "a machine with that much memory";
    // 2,000 wg leaves plus the bottom instance, whose component n2000 is not in the map and so
    // counts as a leaf, give the 2,001 instances in the message.
    auto costly = flatten_netlist(chain, "n0");
    ASSERT_FALSE(costly.has_value());
    EXPECT_TRUE(costly.error().to_string().starts_with(
        "Parse error: the flattened netlist of 2001 instances would take about "))
        << costly.error().to_string();
    // A few levels of it flatten.
    RecursiveNetlist few;
    // Only n0 to n4 are copied; n4's instance names n5, absent here, so it stays a leaf: five wg
    // plus one, six instances.
    for (int level = 0; level < 5; ++level) few.insert_or_assign("n" + std::to_string(level), chain.at("n" + std::to_string(level)));
    auto flattened = flatten_netlist(few, "n0");
    ASSERT_TRUE(flattened.has_value());
    EXPECT_EQ(flattened->instances.size(), 6u);
}
