/*
 * Tests LVS option resolution and whole LVS runs on GDS layouts with JSON schematics from the test
 * data. Options resolve with explicit arguments first, then the configuration, then defaults.
 * run_lvs is exercised on passing and faulty circuits, on choosing the top cell among several
 * schematic netlists and GDS top cells, and on unreadable input. keep_instance_mismatch, which
 * decides whether an instance error survives the removal of shorts, is tested last.
 */
#include <gtest/gtest.h>

#include "app/lvs_run.hpp"
#include "core/lvs/lvs_report.hpp"
#include "netlist/file_io.hpp"

using namespace zarvo;
using namespace zarvo::config;
using namespace zarvo::app;
using extract::PortGroup;
using shorts::LayerPair;
using shorts::LayerSpec;

namespace {

// ZARVO_TEST_DATA is supplied at build time. Each case reads "<name>.netlist.json" and
// "<name>.gds" from this directory.
const std::string kData = ZARVO_TEST_DATA "/gf/";

// A missing file or a failed parse records a test failure but still returns an empty map, so the
// caller goes on to report its own result.
netlist::RecursiveNetlist schematic(const std::string& name) {
    auto text = netlist::read_file(kData + name + ".netlist.json");
    EXPECT_TRUE(text.has_value());
    auto nets = netlist::recursive_netlist_from_json(text.value_or("{}"));
    EXPECT_TRUE(nets.has_value()) << nets.error();
    return nets.value_or(netlist::RecursiveNetlist{});
}

// Pairs the GDS named layout with the schematic file named schematic_name, using the given
// options.
netlist::Result<lvs::LvsRun> run(const std::string& layout, const std::string& schematic_name,
                                 LvsOptions options = {}) {
    return run_lvs(schematic(schematic_name), kData + layout + ".gds", options);
}

}  // namespace

// Arguments after the configuration are, in order: tolerance, short layers, connected layers,
// equivalent ports, use_pins and top cell. An empty optional means "not given".
TEST(ResolveLvsOptions, ExplicitOverConfiguredOverDefault) {
    LvsOptions defaults = resolve_lvs_options({}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(defaults, LvsOptions{});
    EXPECT_EQ(defaults.tolerance_nm, 1);
    EXPECT_TRUE(defaults.use_pins);
    EXPECT_TRUE(std::get<std::vector<PortGroup>>(defaults.equivalent_ports).empty());

    ZarvoConfig c;
    // A negative tolerance passes through resolution unchanged.
    c.tolerance = -5;
    c.top_cell = "chip";
    c.short_layers = std::vector<LayerSpec>{{1, 0}};
    c.connected_layers = std::vector<LayerPair>{{{1, 0}, {2, 0}}};
    PortGroupTable table;
    // Table entries become PortGroups in insertion order; a component with an empty port list is
    // kept as a group.
    table.insert_or_assign("pad", std::vector<std::string>{"e1", "e2"});
    table.insert_or_assign("mmi", std::vector<std::string>{});
    c.equivalent_ports = table;
    c.use_pins = false;
    LvsOptions configured = resolve_lvs_options(c, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(configured.tolerance_nm, -5);
    EXPECT_EQ(configured.top_cell, "chip");
    EXPECT_EQ(configured.short_layers, c.short_layers);
    EXPECT_EQ(configured.connected_layers, c.connected_layers);
    EXPECT_EQ(std::get<std::vector<PortGroup>>(configured.equivalent_ports),
              (std::vector<PortGroup>{{"pad", {"e1", "e2"}}, {"mmi", {}}}));
    EXPECT_FALSE(configured.use_pins);

    // Explicit values win, empty lists included.
    LvsOptions given = resolve_lvs_options(c, 3, std::vector<LayerSpec>{}, std::vector<LayerPair>{},
                                           EquivalentPorts{std::vector<PortGroup>{}}, true, "other");
    EXPECT_EQ(given.tolerance_nm, 3);
    EXPECT_EQ(given.top_cell, "other");
    EXPECT_TRUE(given.short_layers.empty());
    EXPECT_TRUE(given.connected_layers.empty());
    EXPECT_TRUE(std::get<std::vector<PortGroup>>(given.equivalent_ports).empty());
    EXPECT_TRUE(given.use_pins);

    // The configuration's AutoLiteral resolves to AutoGroups, meaning groups derived from
    // geometry.
    c.equivalent_ports = AutoLiteral{};
    EXPECT_TRUE(std::holds_alternative<AutoGroups>(resolve_lvs_options(c, {}, {}, {}, {}, {}, {}).equivalent_ports));
}

TEST(RunLvs, RealCircuitsPassAndFaultsAreReported) {
    // On failure, the full report is printed as YAML to show which errors appeared.
    for (const char* name : {"lvs_pass", "mzi", "ring_single"}) {
        auto r = run(name, name);
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().to_string();
        EXPECT_TRUE(r->result.ok) << name << "\n" << *lvs::write_report_yaml(lvs::build_lvs_report(r->result));
    }

    // The moved waveguide yields one net error, between s_top,o1 and split,o2, plus two open
    // ports.
    auto moved = run("lvs_fail_moved", "lvs_fail_moved");
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(moved->result.ok);
    ASSERT_EQ(moved->result.net_errors.size(), 1u);
    EXPECT_EQ(moved->result.net_errors[0].ports[0].to_string(), "s_top,o1");
    EXPECT_EQ(moved->result.net_errors[0].ports[1].to_string(), "split,o2");
    EXPECT_EQ(moved->result.open_errors.size(), 2u);

    auto missing = run("lvs_fail_missing", "lvs_fail_missing");
    ASSERT_TRUE(missing.has_value());
    ASSERT_EQ(missing->result.instance_errors.size(), 1u);
    EXPECT_EQ(missing->result.instance_errors[0].name(), "s_bot");
    ASSERT_EQ(missing->result.port_errors.size(), 1u);
    // The run hands the reporters the layout and the schematic it compared.
    EXPECT_FALSE(zarvo::extract::port_locations(missing->layout).empty());
    EXPECT_EQ(missing->schematic.instances.count("s_bot"), 1u);
}

TEST(RunLvs, ExplicitGroupsAndTopCellOverride) {
    // The open ends of the moved waveguide, declared equivalent, still leave
    // the missing connection reported.
    LvsOptions o;
    // Declaring the straight's two ends equivalent does not hide the missing connection.
    o.equivalent_ports = std::vector<PortGroup>{{"straight", {"o1", "o2"}}};
    auto r = run("lvs_fail_moved", "lvs_fail_moved", o);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->result.ok);

    // A top-cell name the map lacks is an error naming the netlists there
    // are: comparing another one could pass without it being checked.
    o = {};
    // The top-cell name is absent from lvs_pass's schematic map, whose only netlist is lvs_demo.
    o.top_cell = "no_such_component";
    auto unknown = run("lvs_pass", "lvs_pass", o);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().to_string(),
              "Cell not found: top cell 'no_such_component' is not among the schematic netlists (lvs_demo)");
    // An empty map gives the same error, with "none were given" in place of the list.
    auto none = run_lvs({}, kData + "lvs_pass.gds", o);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().to_string(),
              "Cell not found: top cell 'no_such_component' is not among the schematic netlists (none were given)");
    netlist::RecursiveNetlist many;
    // With 25 netlists, the message lists the first twenty and then "... 25 in all".
    for (int i = 0; i < 25; ++i) many.insert_or_assign("n" + std::to_string(i), netlist::GfNetlist{});
    auto listed = run_lvs(many, kData + "lvs_pass.gds", o);
    ASSERT_FALSE(listed.has_value());
    EXPECT_TRUE(listed.error().to_string().ends_with("(n0, n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, "
                                                     "n14, n15, n16, n17, n18, n19, ... 25 in all)"))
        << listed.error().to_string();
    // Naming the schematic netlist as the top cell passes. layout_top_cell reports the GDS cell
    // name, which differs from the component name.
    o.top_cell = "lvs_demo";
    auto named = run("lvs_pass", "lvs_pass", o);
    ASSERT_TRUE(named.has_value());
    EXPECT_TRUE(named->result.ok);
    // The run names the layout's top cell for the reports.
    EXPECT_EQ(named->layout_top_cell, "lvs_demo_Fnone");
}

// two_tops.gds holds two top cells of the same component; only a GDS cell name picks one of them.
TEST(RunLvs, TwoTopCellsAreComparedOnlyAsNamed) {
    // The good chip and the faulty one in one file, the good one first.
    const std::string list = "\"lvs_demo_Fnone\", \"lvs_demo_Fmoved\"";
    // Without a top cell, the error lists both cells and how to name one.
    auto unnamed = run("two_tops", "two_tops");
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error().to_string(),
              "GDS file error: " + kData + "two_tops.gds has 2 top cells (cells no other cell places), " + list +
                  ": name the one to compare by its cell name or its component as the top cell (--top-cell, "
                  "top_cell= or top-cell in the configuration), and its schematic netlist by the same name");
    // Both are the component lvs_demo: that name tells neither.
    LvsOptions o;
    // The component name matches both cells, so it cannot select either.
    o.top_cell = "lvs_demo";
    auto both = run("two_tops", "two_tops", o);
    ASSERT_FALSE(both.has_value());
    EXPECT_NE(both.error().to_string().find(list + ", and the top cell 'lvs_demo' names none of them or more than one"),
              std::string::npos)
        << both.error().to_string();
    // By its cell name each is compared, with the netlist of that name.
    for (const char* cell : {"lvs_demo_Fnone", "lvs_demo_Fmoved"}) {
        // Each run gets a map holding the two_tops schematic's first netlist under the cell's
        // name. Only the Fnone cell passes.
        netlist::RecursiveNetlist named;
        named.insert_or_assign(cell, schematic("two_tops").begin()->second);
        o.top_cell = cell;
        auto r = run_lvs(named, kData + "two_tops.gds", o);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(r->layout_top_cell, cell);
        EXPECT_EQ(r->result.ok, std::string(cell) == "lvs_demo_Fnone") << cell;
    }
    // One top cell: the top cell names the netlist alone, as ever.
    o.top_cell = "lvs_demo";
    EXPECT_TRUE(run("lvs_pass", "lvs_pass", o)->result.ok);
}

TEST(RunLvs, Failures) {
    auto missing = run_lvs({}, kData + "does_not_exist.gds", {});
    ASSERT_FALSE(missing.has_value());
    // rfind at position 0 checks that the message begins with the GDS error prefix.
    EXPECT_EQ(missing.error().to_string().rfind("GDS file error: ", 0), 0u) << missing.error().to_string();

    // An empty schematic map is compared as an empty circuit.
    auto empty = run_lvs({}, kData + "lvs_pass.gds", {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->result.ok);
    EXPECT_FALSE(empty->result.instance_errors.empty());
}

// Only a MissingInSchematic error is dropped, and only when its instance is in before but not in
// after and its component has no ports or is absent from the table. Every other kind is always
// kept.
TEST(KeepInstanceMismatch, DropsOnlyPortlessInstancesOfRemovedShorts) {
    extract::ComponentPortTable table;
    table.insert_or_assign("mmi", std::vector<std::string>{"o1"});
    table.insert_or_assign("fill", std::vector<std::string>{});
    // before and after are the instance sets involved in shorts before and after the shorts
    // explained by the schematic were removed.
    std::unordered_set<std::string> before{"f", "g", "m"}, after{"g"};
    using IM = lvs::InstanceMismatch;
    struct Case {
        IM mismatch;
        bool kept;
    };
    const Case cases[] = {
        {{IM::MissingInSchematic{"f", "fill"}}, false},   // removed short, no ports
        {{IM::MissingInSchematic{"x", "unknown"}}, true},  // never in a short
        {{IM::MissingInSchematic{"g", "fill"}}, true},     // its short was kept
        {{IM::MissingInSchematic{"m", "mmi"}}, true},      // has ports
        {{IM::MissingInSchematic{"f", "nothing"}}, false}, // component not in the table
        {{IM::MissingInLayout{"f", "fill"}}, true},
        {{IM::ComponentMismatch{"f", "fill", "fill2"}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_instance_mismatch(c.mismatch, before, after, table), c.kept);
}
