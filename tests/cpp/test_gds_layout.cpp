/*
 * Tests turning GDSII into a GdsLayout. gds_layout_from_library takes a library from read_gds and
 * builds cells with instances and labels, per-cell ports and pins from the $$$CONTEXT_INFO$$$
 * structure, and the database unit. Most tests write bytes with gdsb::Writer and read them back
 * through layout_of. The tests cover naming instances from references and arrays, renaming copies,
 * choosing a top cell and finding reference cycles, and base_cell_name. They also cover load
 * errors, the instance and memory bounds on expansion, and loading with Shapes::Dropped, which
 * must give the same cells and refusals as a full read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/gds/base_cell_name.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/gds/gds_reader.hpp"
#include "gds_builder.hpp"
#include "netlist/file_io.hpp"

using namespace zarvo::gds;

namespace {

// Failures are reported through EXPECT rather than stopping the test, and an empty GdsLayout is
// returned so the caller's own checks fail visibly.
GdsLayout layout_of(const gdsb::Writer& w) {
    auto lib = read_gds(w.bytes);
    EXPECT_TRUE(lib.has_value()) << lib.error().to_string();
    auto layout = gds_layout_from_library(lib ? std::move(*lib) : GdsLibrary{});
    EXPECT_TRUE(layout.has_value()) << layout.error().to_string();
    return layout ? std::move(*layout) : GdsLayout{};
}

GdsStructure structure_of(std::vector<GdsElement> elements) {
    GdsStructure s;
    s.name = "top";
    s.elements = std::move(elements);
    return s;
}

// With no strans the reference has no rotation, mirror or magnification, and it is named as angle
// 0 would be.
GdsSref sref(std::string cell, int32_t x, int32_t y, std::optional<GdsStrans> strans = {},
             std::vector<GdsProperty> props = {}) {
    return GdsSref{std::move(cell), strans, {x, y}, std::move(props)};
}

GdsStrans angle(double a, bool mirror = false) {
    GdsStrans t;
    t.angle = a;
    t.reflection = mirror;
    return t;
}

}  // namespace

TEST(GdsLayout, LoadsCellsMetadataAndUnits) {
    gdsb::Writer w;
    // 1e-9 m per database unit is 0.001 in micrometres, the value checked as dbu below.
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("wg", {gdsb::port_entry(0, "first", 0, 0, 0), gdsb::pin_entry(0, "p", {0, 1})});
    w.context_ref("mmi", {gdsb::port_entry(0, "m1", 0, 0, 0)});
    w.endstr();
    w.bgnstr("wg").text(10, 0, 1, 2, "label").endstr();
    w.bgnstr("dup").sref("wg", 0, 0).endstr();
    w.bgnstr("top").sref("dup", 0, 0).endstr();
    w.bgnstr("dup").endstr();  // a later structure of the same name replaces the earlier, in place
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("wg", {gdsb::port_entry(0, "second", 0, 0, 0)});  // later non-empty list wins
    w.context_ref("mmi", {});                                       // empty leaves it
    w.endstr();
    w.endlib();
    GdsLayout layout = layout_of(w);

    EXPECT_DOUBLE_EQ(layout.dbu, 0.001);
    // The library keeps all six structures, but cells holds three. The context structure is not a
    // cell, and the second "dup" takes the first one's position, so the order stays wg, dup, top.
    EXPECT_EQ(layout.library.structures.size(), 6u);  // the library is kept whole
    ASSERT_EQ(layout.cells.size(), 3u);
    std::vector<std::string> order;
    for (const auto& [name, cell] : layout.cells) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"wg", "dup", "top"}));
    EXPECT_TRUE(layout.cells.at("dup").instances.empty());
    EXPECT_FALSE(layout.cells.contains("$$$CONTEXT_INFO$$$"));
    ASSERT_EQ(layout.cells.at("wg").labels.size(), 1u);
    EXPECT_EQ(layout.cells.at("wg").labels[0], (CellLabel{"label", 1, 2, 10, 0}));

    // The later non-empty port list for wg replaces the first, while the later empty list for mmi
    // leaves m1 in place.
    EXPECT_EQ(layout.cell_ports.at("wg")[0].name, "second");
    EXPECT_EQ(layout.cell_ports.at("mmi")[0].name, "m1");
    EXPECT_EQ(layout.cell_pins.at("wg")[0].name, "p");
    // "dup" is now empty, so "wg" is unreferenced and comes first in file order.
    EXPECT_EQ(find_top_cell(layout), "wg");
}

TEST(GdsLayout, InstanceNames) {
    GdsStrans mag = angle(90.0, true);
    mag.magnification = 2.0;
    LayoutCell cell = cell_from_gds_struct(structure_of({
        sref("wg", 100, -20, mag),
        sref("wg", 100, -20, angle(90.0, true), {{1, "ignored"}, {0, "w1"}, {0, "w2"}}),
        sref("wg", 0, 0, angle(0.0)),
        sref("wg", 0, 0, angle(360.0)),
        sref("wg", 0, 0, angle(45.7)),
        sref("wg", 0, 0, angle(-45.7)),
        sref("wg", 0, 0, angle(std::nan(""))),
        sref("wg", 0, 0, angle(1e300)),
        sref("wg", 5, 6),
    }));
    std::vector<std::string> names;
    for (const auto& inst : cell.instances) names.push_back(inst.name);
    // Unnamed references are named cell_x_y, plus _r and the angle when it is not 0, and _m when
    // mirrored; magnification is not named. The angle is not reduced (360 stays r360), fractions
    // truncate toward zero (45.7 gives r45, -45.7 gives r-45), NaN gives r0, and 1e300 clamps to
    // 2147483647. A property with attribute 0 names the instance, the first one winning; other
    // attributes are ignored.
    EXPECT_EQ(names, (std::vector<std::string>{"wg_100_-20_r90_m", "w1", "wg_0_0", "wg_0_0_r360", "wg_0_0_r45",
                                               "wg_0_0_r-45", "wg_0_0_r0", "wg_0_0_r2147483647", "wg_5_6"}));
    // The instance keeps its magnification of 2.0 even though its name does not show it.
    EXPECT_EQ(cell.instances[0], (CellInstance{"wg_100_-20_r90_m", "wg", 100, -20, 90.0, 2.0, true}));
    EXPECT_EQ(cell.instances[8], (CellInstance{"wg_5_6", "wg", 5, 6, 0.0, 1.0, false}));
}

TEST(GdsLayout, ArraysExpandColumnByColumn) {
    GdsAref a;
    a.sname = "wg";
    a.columns = 2;
    a.rows = 3;
    // xy holds the origin, the point past the last column and the point past the last row, so the
    // pitch is 20 / 2 = 10 in x and 30 / 3 = 10 in y.
    a.xy = {GdsPoint{0, 0}, GdsPoint{20, 0}, GdsPoint{0, 30}};
    LayoutCell cell = cell_from_gds_struct(structure_of({a}));
    std::vector<std::tuple<std::string, int64_t, int64_t>> got;
    for (const auto& inst : cell.instances) got.emplace_back(inst.name, inst.x, inst.y);
    // Every element takes the array's origin name plus <column.row>, with columns as the outer
    // loop.
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, int64_t, int64_t>>{
                       {"wg_0_0<0.0>", 0, 0},
                       {"wg_0_0<0.1>", 0, 10},
                       {"wg_0_0<0.2>", 0, 20},
                       {"wg_0_0<1.0>", 10, 0},
                       {"wg_0_0<1.1>", 10, 10},
                       {"wg_0_0<1.2>", 10, 20},
                   }));

    // Named, rotated, stepping left with a pitch truncated toward zero: -7 / 2 = -3.
    GdsAref b;
    b.sname = "wg";
    b.columns = 2;
    b.rows = 1;
    b.strans = angle(90.0, true);
    b.xy = {GdsPoint{5, 5}, GdsPoint{-2, 5}, GdsPoint{5, 5}};
    b.properties = {{0, "arr"}};
    cell = cell_from_gds_struct(structure_of({b}));
    ASSERT_EQ(cell.instances.size(), 2u);
    // Column 1 lands at x = 5 + (-3) = 2 and is named from the attribute-0 property plus <1.0>.
    EXPECT_EQ(cell.instances[1], (CellInstance{"arr<1.0>", "wg", 2, 5, 90.0, 1.0, true}));
    b.properties.clear();
    // Without the property, the base name carries the origin, angle and mirror, as for a single
    // reference.
    EXPECT_EQ(cell_from_gds_struct(structure_of({b})).instances[1].name, "wg_5_5_r90_m<1.0>");

    // A zero or negative column or row count expands to no instances.
    for (auto [cols, rows] : {std::pair{0, 3}, std::pair{2, -1}, std::pair{-5, -5}}) {
        b.columns = static_cast<int16_t>(cols);
        b.rows = static_cast<int16_t>(rows);
        EXPECT_TRUE(cell_from_gds_struct(structure_of({b})).instances.empty()) << cols << "x" << rows;
    }
}

TEST(GdsLayout, CopiesOfANameAreNamedApart) {
    struct Case {
        std::vector<std::string> names, named;
        std::vector<bool> copies;
    };
    // Each later holder of a name becomes name#n, with n counting up from 2. In the second case
    // a#2 exists further on, so the first copy of a becomes a#3 and the next a#4. Renamed
    // instances have copy set, a copy of x#2 becomes x#2#2, and a copy of an empty name becomes
    // #2.
    const Case cases[] = {
        {{"a", "b", "c"}, {"a", "b", "c"}, {false, false, false}},
        // The suffix skips a name the cell has, later in it or made before.
        {{"a", "a", "a#2", "b", "a", "b"}, {"a", "a#3", "a#2", "b", "a#4", "b#2"},
         {false, true, false, false, true, true}},
        {{"x", "x", "x#2", "x#2"}, {"x", "x#3", "x#2", "x#2#2"}, {false, true, false, true}},
        {{"", ""}, {"", "#2"}, {false, true}},
    };
    for (const Case& c : cases) {
        LayoutCell cell;
        for (const std::string& n : c.names) cell.instances.push_back(CellInstance{n, "wg"});
        name_copies(cell);
        std::vector<std::string> named;
        std::vector<bool> copies;
        for (const CellInstance& inst : cell.instances) {
            named.push_back(inst.name);
            copies.push_back(inst.copy);
        }
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(copies, c.copies);
    }
}

TEST(GdsLayout, TopCell) {
    {
        gdsb::Writer w;
        w.begin_library().bgnstr("only").endstr().endlib();
        // A lone cell is its own top.
        EXPECT_EQ(find_top_cell(layout_of(w)), "only");
    }
    {
        gdsb::Writer w;
        w.begin_library().bgnstr("$$$CONTEXT_INFO$$$").context_ref("x", {}).endstr().endlib();
        // The context structure's references are not cells, so no top is found and the_top_cell
        // reports that there are no cells.
        EXPECT_EQ(find_top_cell(layout_of(w)), std::nullopt);
        EXPECT_EQ(the_top_cell(layout_of(w)).error().to_string(), "Cell not found: No cells found in GDS");
    }
    {
        // Several candidates: the first in file order, every time.
        gdsb::Writer w;
        w.begin_library();
        w.bgnstr("leaf").endstr();
        w.bgnstr("b_top").sref("leaf", 0, 0).endstr();
        w.bgnstr("a_top").sref("leaf", 0, 0).endstr();
        w.endlib();
        GdsLayout two = layout_of(w);
        // b_top and a_top both place leaf and nothing places them, so both are candidates;
        // find_top_cell returns the first in file order, not in alphabetical order.
        EXPECT_EQ(find_top_cell(two), "b_top");
        EXPECT_EQ(top_cell_candidates(two), (std::vector<std::string>{"b_top", "a_top"}));
        // Reading one circuit from it needs the one chosen.
        auto several = the_top_cell(two);
        ASSERT_FALSE(several.has_value());
        EXPECT_EQ(several.error().to_string(),
                  "GDS file error: the layout has 2 top cells (cells no other cell places), \"b_top\", \"a_top\": "
                  "there must be one");
        // Setting chosen_top_cell makes both find_top_cell and the_top_cell return it, even with
        // several candidates.
        two.chosen_top_cell = "a_top";
        EXPECT_EQ(find_top_cell(two), "a_top");
        EXPECT_EQ(the_top_cell(two), "a_top");
    }
    {
        // A name chooses among candidates by the cell's own name, else by its
        // component; one that fits none, or several, chooses nothing.
        const std::vector<std::string> tops = {"lvs_demo_Fnone", "lvs_demo_Fmoved", "ring"};
        // "lvs_demo" chooses nothing here because both lvs_demo_F cells cut to that component; on
        // the line below, with only one of them, it chooses that one.
        const std::pair<const char*, std::optional<std::string>> cases[] = {
            {"lvs_demo_Fmoved", "lvs_demo_Fmoved"},
            {"ring", "ring"},
            {"lvs_demo", std::nullopt},
            {"mzi", std::nullopt},
            {"", std::nullopt},
        };
        for (const auto& [wanted, chosen] : cases) EXPECT_EQ(top_cell_named(tops, wanted), chosen) << wanted;
        EXPECT_EQ(top_cell_named({"lvs_demo_Fmoved", "ring"}, "lvs_demo"), "lvs_demo_Fmoved");
    }
    {
        // A cycle has no top of its own; the context structure's references do not count.
        gdsb::Writer w;
        w.begin_library();
        w.bgnstr("$$$CONTEXT_INFO$$$").context_ref("top", {}).endstr();
        w.bgnstr("a").sref("b", 0, 0).endstr();
        w.bgnstr("b").sref("a", 0, 0).endstr();
        w.bgnstr("top").sref("a", 0, 0).endstr();
        w.endlib();
        // a and b place each other, so neither is a top; top is placed only by the context
        // structure, which does not count.
        EXPECT_EQ(find_top_cell(layout_of(w)), "top");
        // The loop below the top is still found, from the first cell in file order.
        EXPECT_EQ(find_reference_cycle(layout_of(w)), (std::vector<std::string>{"a", "b", "a"}));
        gdsb::Writer c;
        c.begin_library().bgnstr("a").sref("a", 0, 0).endstr().endlib();
        EXPECT_EQ(find_top_cell(layout_of(c)), std::nullopt);
        // A cell placing itself has no top, and its cycle is the two-entry path a, a.
        EXPECT_EQ(find_reference_cycle(layout_of(c)), (std::vector<std::string>{"a", "a"}));
        // Shared cells (a diamond) and references to missing cells are no cycle.
        gdsb::Writer d;
        d.begin_library();
        d.bgnstr("leaf").sref("nowhere", 0, 0).endstr();
        d.bgnstr("l").sref("leaf", 0, 0).endstr();
        d.bgnstr("r").sref("leaf", 0, 0).endstr();
        d.bgnstr("top").sref("l", 0, 0).sref("r", 0, 0).sref("leaf", 0, 0).endstr();
        d.endlib();
        // leaf is reached through l, through r and directly from top without forming a loop, and
        // the reference to the absent "nowhere" is skipped.
        EXPECT_EQ(find_reference_cycle(layout_of(d)), std::nullopt);
    }
}

TEST(GdsLayout, BaseCellName) {
    // The cases cut a name at its first "_gdsfactory" or at the first underscore followed by an
    // ASCII capital, whichever comes first. A name starting with such a cut becomes empty, and a
    // trailing underscore with nothing after it stays.
    const std::pair<const char*, const char*> cases[] = {
        {"mzi_gdsfactory_x1", "mzi"},
        {"straight_L10_N2", "straight"},
        {"bend_euler", "bend_euler"},
        {"mmi1x2", "mmi1x2"},
        {"_gdsfactory_a", ""},
        {"_Top", ""},
        {"ring_double_gdsfactory_W0p5", "ring_double"},
        {"mmi_A_gdsfactory_B", "mmi"},
        {"a_gdsfactory_x_gdsfactory_y", "a"},
        {"name_", "name_"},
        {"x_\xc3\x89", "x_\xc3\x89"},  // only ASCII capitals cut
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(base_cell_name(in), out) << in;
}

TEST(GdsLayout, LoadFailuresAreGdsErrors) {
    // A missing file and bytes that are not GDSII both come back as GdsError with the "GDS file
    // error: " prefix; the garbage case also reports offset 0.
    auto missing = load_gds_layout("/nonexistent/zarvo/missing.gds");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<zarvo::netlist::GdsError>(missing.error().value));
    EXPECT_EQ(missing.error().to_string().rfind("GDS file error: ", 0), 0u);

    auto path = std::filesystem::temp_directory_path() / "zarvo_gds_layout_garbage.gds";
    ASSERT_TRUE(zarvo::netlist::write_file(path, "definitely not a layout"));
    auto garbage = load_gds_layout(path);
    std::filesystem::remove(path);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(std::holds_alternative<zarvo::netlist::GdsError>(garbage.error().value));
    EXPECT_NE(garbage.error().to_string().find("at offset 0"), std::string::npos);
}

TEST(GdsLayout, ArraysThatExpandPastTheBoundAreRefused) {
    auto array = [](std::string cell, int columns, int rows) {
        GdsAref a;
        a.sname = std::move(cell);
        a.columns = static_cast<int16_t>(columns);
        a.rows = static_cast<int16_t>(rows);
        a.xy = {GdsPoint{0, 0}, GdsPoint{columns, 0}, GdsPoint{0, rows}};
        return GdsElement{a};
    };
    auto library = [](std::vector<GdsStructure> structures) {
        GdsLibrary lib;
        lib.meters_per_db_unit = 1e-9;
        lib.structures = std::move(structures);
        return lib;
    };
    auto named = [](std::string name, std::vector<GdsElement> elements) {
        GdsStructure s = structure_of(std::move(elements));
        s.name = std::move(name);
        return s;
    };
    static_assert(kMaxLayoutInstances == 20'000'000);

    // One array asking for the most GDSII can say.
    auto huge = gds_layout_from_library(library({named("wg", {}), named("top", {array("wg", 32767, 32767)})}));
    // 32767 is the largest count a 16-bit signed field holds, and 32767 × 32767 = 1,073,676,289 is
    // far past 20,000,000, so the message names both the array and the structure holding it.
    ASSERT_FALSE(huge);
    EXPECT_TRUE(std::holds_alternative<zarvo::netlist::GdsError>(huge.error().value));
    EXPECT_EQ(huge.error().to_string(),
              "GDS file error: structure \"top\": array reference to \"wg\" of 32767 x 32767 = 1073676289 elements "
              "takes the layout past 20000000 instances");

    // Arrays that fit one by one but not together: "a" and "b" hold exactly
    // the bound, so the reference in "c" is the one too many. Negative counts
    // expand to nothing and count nothing, and the context structure's
    // references are not cells.
    GdsStructure context = named("$$$CONTEXT_INFO$$$", {array("wg", 30000, 30000)});
    // a holds 4000 × 2500 = 10,000,000 and b holds 5000 × 2000 = 10,000,000. c's single reference
    // to b counts as one instance, making 20,000,001, so the message names c but no array. The
    // context's 30000 × 30000 array would have failed first if it counted.
    auto together = gds_layout_from_library(library({
        context,
        named("a", {array("wg", 4000, 2500), array("wg", -32767, -32767), array("wg", -32767, 2)}),
        named("b", {array("wg", 5000, 2000)}),
        named("c", {sref("b", 0, 0)}),
    }));
    ASSERT_FALSE(together);
    EXPECT_EQ(together.error().to_string(),
              "GDS file error: structure \"c\" takes the layout past 20000000 instances");

    // Through the file loader as well.
    gdsb::Writer w;
    // The same refusal must come through load_gds_layout from written bytes.
    w.begin_library().bgnstr("wg").endstr().bgnstr("top").aref("wg", 32767, 32767, {0, 0}, {1, 0}, {0, 1});
    w.endstr().endlib();
    auto path = std::filesystem::temp_directory_path() / "zarvo_gds_layout_huge_array.gds";
    ASSERT_TRUE(zarvo::netlist::write_file(path, w.bytes));
    auto loaded = load_gds_layout(path);
    std::filesystem::remove(path);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().to_string().find("1073676289 elements"), std::string::npos);
}

// Below the bound, the instances are refused where what they would take
// passes the memory there is: both reads at the same element, names
// counting, and the bound itself wherever the layout passes it.
TEST(GdsLayout, ExpansionIsBoundedByTheMemoryItTakes) {
    auto named = [](std::string name) {
        gdsb::Placement p;
        p.props = {{0, std::move(name)}};
        return p;
    };
    // A 100 x 100 array, then a cell with one reference.
    auto one_array = [](const gdsb::Placement& p) {
        gdsb::Writer w;
        // The array puts 100 × 100 = 10,000 instances in top and next adds one, so the layout
        // holds 10,001.
        w.begin_library().bgnstr("wg").endstr().bgnstr("top").aref("wg", 100, 100, {0, 0}, {100, 0}, {0, 100}, p);
        w.endstr().bgnstr("next").sref("wg", 0, 0).endstr().endlib();
        return w.bytes;
    };
    gdsb::Writer refs;
    refs.begin_library().bgnstr("wg").endstr().bgnstr("refs");
    for (int k = 0; k < 10000; ++k) refs.sref("wg", k, 0);
    refs.endstr().endlib();
    gdsb::Writer past;  // two arrays of 10 million, then one reference too many
    past.begin_library().bgnstr("wg").endstr().bgnstr("a").aref("wg", 4000, 2500, {0, 0}, {1, 0}, {0, 1}).endstr();
    past.bgnstr("b").aref("wg", 2500, 4000, {0, 0}, {1, 0}, {0, 1}).endstr();
    past.bgnstr("c").sref("b", 0, 0).endstr().endlib();

    constexpr uint64_t MB = 1'000'000;
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t budget;
        const char* refused_at;  // nullptr: read
        bool memory;             // refused for the memory, not the bound
        uint64_t instances;      // of the whole layout
    };
    // In bound first, c's extra reference passing 20,000,000 is what is reported, not memory,
    // though a's ten million instances would pass a 10 MB budget when ten thousand already do.
    const Case cases[] = {
        // Ten thousand instances take more than 10 MB, less than 100.
        {"array within", one_array({}), 100 * MB, nullptr, false, 10001},
        {"array past", one_array({}), 10 * MB, "top", true, 10001},
        {"long names", one_array(named(std::string(10000, 'n'))), 100 * MB, "top", true, 10001},
        {"references past", refs.bytes, 10 * MB, "refs", true, 10000},
        {"bound first", past.bytes, 10 * MB, "c", false, 20000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limits pair the instance bound with a byte budget, and only the budget differs
        // between cases.
        const ExpansionLimits limits{kMaxLayoutInstances, c.budget};
        auto library = read_gds(c.bytes);
        // read_gds_cells builds cells while reading the bytes, and expansion_overrun judges the
        // whole library from read_gds; both must report the same overrun, or none.
        auto cells = read_gds_cells(c.bytes, limits);
        ASSERT_TRUE(library && cells);
        const std::optional<ExpansionOverrun> whole = expansion_overrun(*library, limits);
        EXPECT_EQ(cells->overrun, whole);
        if (!c.refused_at) {
            EXPECT_FALSE(whole);
            EXPECT_EQ(cells->cells.size(), 3u);
            continue;
        }
        ASSERT_TRUE(whole);
        // A refused read keeps no cells at all, not even those built before the refusal.
        EXPECT_TRUE(cells->cells.empty());
        EXPECT_EQ(whole->structure, c.refused_at);
        EXPECT_EQ(whole->past_memory(), c.memory);
        if (c.memory) {
            EXPECT_GT(whole->bytes, c.budget);
            EXPECT_EQ(whole->budget, c.budget);
            EXPECT_EQ(whole->instances, c.instances);
            // Only the refusal inside top happens at an array, so only it carries array details.
            EXPECT_EQ(whole->array.has_value(), whole->structure == "top");
        }
    }
}

// Without shapes the cells are built as the file is read; they, the
// metadata and every refusal must be those of the library read whole.
TEST(GdsLayout, LoadingWithoutShapesBuildsTheSameLayout) {
    auto named = [](std::string name) {
        gdsb::Placement p;
        // Attribute 1 is ignored and the first attribute-0 value names the reference, so "second"
        // never appears.
        p.props = {{1, "other"}, {0, std::move(name)}, {0, "second"}};
        return p;
    };
    gdsb::Placement turned;
    turned.angle = 90.0;
    turned.mirror = true;
    gdsb::Writer cells;
    cells.begin_library();
    cells.bgnstr("wg").boundary(1, 0, {{0, 0}, {10, 0}, {10, 2}, {0, 0}}).text(2, 0, 5, 1, "label").endstr();
    // References named and unnamed among shapes and labels; then references
    // and arrays interleaved, which are built once the file is read.
    cells.bgnstr("top").sref("wg", 0, 0, named("w1")).sref("wg", 5, -5, turned).text(3, 1, 7, 3, "pin");
    cells.boundary(1, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}).sref("wg", 9, 9).endstr();
    cells.bgnstr("arrays").sref("wg", 0, 0, named("w1")).aref("wg", 2, 3, {0, 0}, {20, 0}, {0, 30}, named("arr"));
    cells.text(3, 1, 7, 3, "pin").aref("wg", 0, 4, {0, 0}, {0, 0}, {0, 40}).sref("wg", 9, 9, turned).endstr();
    cells.bgnstr("$$$CONTEXT_INFO$$$").context_ref("wg", {gdsb::port_entry(0, "o1", 180, 0, 1)}).endstr();
    // A second structure of one name replaces the first in place.
    cells.bgnstr("wg").sref("top", 1, 1).endstr().bgnstr("empty").endstr().endlib();

    gdsb::Writer past;  // two arrays of 10 million, then one reference too many
    past.begin_library().bgnstr("wg").endstr().bgnstr("a").aref("wg", 4000, 2500, {0, 0}, {1, 0}, {0, 1}).endstr();
    past.bgnstr("b").sref("wg", 0, 0).aref("wg", 2500, 4000, {0, 0}, {1, 0}, {0, 1}).endstr();
    past.bgnstr("c").sref("b", 0, 0).endstr().endlib();
    gdsb::Writer huge;
    huge.begin_library().bgnstr("wg").sref("x", 0, 0).endstr().bgnstr("top");
    huge.aref("wg", 32767, 32767, {0, 0}, {1, 0}, {0, 1}).endstr().endlib();

    // Truncated, garbled and empty input must fail with the same error text in both modes.
    std::string truncated = cells.bytes.substr(0, cells.bytes.size() / 2);
    std::string garbled = cells.bytes;
    garbled[garbled.size() / 3] = '\x7f';
    const std::pair<const char*, std::string> cases[] = {
        {"cells", cells.bytes}, {"past the bound", past.bytes}, {"huge array", huge.bytes},
        {"truncated", truncated}, {"garbled", garbled}, {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        auto path = std::filesystem::temp_directory_path() / "zarvo_gds_layout_dropped.gds";
        ASSERT_TRUE(zarvo::netlist::write_file(path, bytes));
        auto kept = load_gds_layout(path);
        auto dropped = load_gds_layout(path, Shapes::Dropped);
        std::filesystem::remove(path);
        ASSERT_EQ(kept.has_value(), dropped.has_value());
        if (!kept) {
            EXPECT_EQ(dropped.error().to_string(), kept.error().to_string());
            continue;
        }
        EXPECT_EQ(dropped->cells, kept->cells);
        EXPECT_EQ(dropped->cell_ports, kept->cell_ports);
        EXPECT_EQ(dropped->dbu, kept->dbu);
        // Dropping shapes leaves the library with no structures but its name, while cells, ports
        // and dbu match the full read.
        EXPECT_TRUE(dropped->library.structures.empty());
        EXPECT_EQ(dropped->library.name, kept->library.name);
        EXPECT_EQ(dropped->cells.at("top").instances.size(), 3u);
        // arrays holds w1, the 2 × 3 = 6 elements of arr, nothing from the array with 0 columns,
        // and the turned reference: 8 in all.
        EXPECT_EQ(dropped->cells.at("arrays").instances.size(), 8u);
        EXPECT_EQ(dropped->cells.at("arrays").labels.size(), 1u);
        EXPECT_EQ(dropped->cell_ports.size(), 1u);
    }
}
