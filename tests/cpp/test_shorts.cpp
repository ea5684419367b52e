// Short detection and automatic equivalent ports on small layouts written
// with the GDS builder: each pass, owners through the hierarchy, grouping,
// the LVS run around them, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <set>
#include <tuple>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/lvs_run.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/gds_reader.hpp"
#include "core/lvs/instance_matching.hpp"
#include "core/lvs/lvs_report.hpp"
#include "core/shorts/boolean_op.hpp"
#include "core/shorts/cell_polygons.hpp"
#include "core/shorts/equivalent_ports.hpp"
#include "core/shorts/owner_registry.hpp"
#include "core/shorts/short_detection.hpp"
#include "core/shorts/union_find.hpp"
#include "gds_builder.hpp"
#include "netlist/file_io.hpp"
#include "netlist/recursive_netlist.hpp"

using namespace zarvo;
using namespace zarvo::shorts;

namespace {

using Rects = std::vector<std::array<int64_t, 4>>;

void rect(gdsb::Writer& w, int layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    w.boundary(layer, 0, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
}

// A cell of rectangles on one layer each: {layer, x0, y0, x1, y1}.
void cell(gdsb::Writer& w, const std::string& name, std::initializer_list<std::array<int64_t, 5>> rects) {
    w.bgnstr(name);
    for (const auto& r : rects) rect(w, static_cast<int>(r[0]), r[1], r[2], r[3], r[4]);
    w.endstr();
}

gdsb::Placement named(const std::string& name, std::optional<double> angle = {}, bool mirror = false) {
    gdsb::Placement p;
    p.props = {{0, name}};
    p.angle = angle;
    p.mirror = mirror;
    return p;
}

gds::GdsLayout layout_of(const gdsb::Writer& w) {
    auto library = gds::read_gds(w.bytes);
    EXPECT_TRUE(library.has_value()) << library.error().to_string();
    auto layout = gds::gds_layout_from_library(std::move(*library));
    EXPECT_TRUE(layout.has_value());
    return std::move(*layout);
}

extract::LayoutExtraction extraction_of(const gdsb::Writer& w, const extract::HierarchySet& hierarchy = {}) {
    auto x = extract::extract_loaded_layout(layout_of(w), 1, hierarchy);
    EXPECT_TRUE(x.has_value()) << x.error().to_string();
    return std::move(*x);
}

struct Found {
    std::vector<lvs::GeometricShort> shorts;
    // "chain1 | chain2 | pieces [| through...]" per record.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        for (const auto& s : shorts) {
            std::string t = s.chain1 + " | " + s.chain2 + " | " + std::to_string(s.overlap_polygons.size());
            for (const auto& c : s.through_chains) t += " | " + c;
            out.push_back(t);
        }
        return out;
    }
};

Found detect(const gdsb::Writer& w, std::vector<LayerSpec> short_layers, std::vector<LayerPair> pairs = {},
             const extract::HierarchySet& hierarchy = {}, const lvs::RenameMap& renames = {}) {
    auto x = extraction_of(w, hierarchy);
    if (!renames.empty()) lvs::rename_instances(x, renames);
    auto r = detect_shorts(x.layout, x.netlist, short_layers, pairs, zarvo::extract::port_locations(x), 0.1, hierarchy,
                           extract::ports_by_base_name(x.layout), renames);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return Found{r.value_or(std::vector<lvs::GeometricShort>{})};
}

Rect bbox(const Ring& ring) { return *bounding_rect(ring); }

// A file in the temporary directory, removed afterwards.
struct TempGds {
    std::filesystem::path path;
    explicit TempGds(const gdsb::Writer& w) {
        path = std::filesystem::temp_directory_path() / ("zarvo_shorts_" + std::to_string(::getpid()) + ".gds");
        EXPECT_TRUE(netlist::write_file(path, w.bytes));
    }
    ~TempGds() { std::filesystem::remove(path); }
};

lvs::LvsRun run(const gdsb::Writer& w, std::string_view schematic_json, const config::LvsOptions& options) {
    TempGds file(w);
    auto schematics = netlist::recursive_netlist_from_json(schematic_json);
    EXPECT_TRUE(schematics.has_value());
    auto r = app::run_lvs(*schematics, file.path, options);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return std::move(*r);
}

constexpr LayerSpec kWg{1, 0};
constexpr LayerSpec kHeater{47, 0};
constexpr LayerSpec kMetal{49, 0};

}  // namespace

TEST(ShortLayerPass, OverlapsWithAreaAreShortsContactIsNot) {
    gdsb::Writer w;
    w.begin_library();
    cell(w, "box", {{1, 0, 0, 1000, 1000}});
    w.bgnstr("top");
    w.sref("box", 0, 0, named("a"));
    w.sref("box", 500, 500, named("b"));      // overlaps a by 0.5 x 0.5 um
    w.sref("box", 1000, -1000, named("c"));   // meets a at one corner only
    w.sref("box", -1000, 0, named("d"));      // shares a side with a
    w.sref("box", 5000, 0, named("e"));
    w.sref("box", 5998, 0, named("f"));       // 2 nm x 1 um = 0.002 um2 with e: kept
    w.sref("box", 8000, 0, named("g"));
    w.sref("box", 8999, 500, named("h"));     // 1 nm x 0.5 um = 0.0005 um2 with g: too small
    w.endstr();
    w.endlib();

    Found found = detect(w, {kWg});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"a | b | 1", "e | f | 1"}));
    const auto& piece = found.shorts[0].overlap_polygons[0];
    EXPECT_EQ(piece.front(), piece.back());
    EXPECT_EQ(bbox(piece), (Rect{0.5, 0.5, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(std::fabs(ring_signed_area(piece)), 0.25);
    EXPECT_TRUE(found.shorts[0].chain1_members.empty());

    // A layer listed twice finds nothing new; a layer without shapes, nothing.
    EXPECT_EQ(detect(w, {kWg, kWg}).summary(), found.summary());
    EXPECT_TRUE(detect(w, {{2, 0}}).shorts.empty());
    // A connected pair of one layer with itself is no pair at all.
    EXPECT_TRUE(detect(w, {}, {{kWg, kWg}}).shorts.empty());
    // The same bytes in, the same records out.
    EXPECT_EQ(detect(w, {kWg}).shorts, found.shorts);
}

TEST(ShortLayerPass, LayerNumbersAsGdsToolsShowThem) {
    // GDS layer 40000 is layer 40000 (its 16 bits are not taken as -25536).
    gdsb::Writer w;
    w.begin_library();
    cell(w, "box", {{40000, 0, 0, 1000, 1000}});
    w.bgnstr("top");
    w.sref("box", 0, 0, named("a"));
    w.sref("box", 500, 500, named("b"));
    w.endstr();
    w.endlib();
    EXPECT_EQ(detect(w, {{40000, 0}}).summary(), (std::vector<std::string>{"a | b | 1"}));
    EXPECT_TRUE(detect(w, {{-25536, 0}}).shorts.empty());
}

TEST(ShortLayerPass, PiecesWithHolesCountOuterLessHoles) {
    // Two frames, each drawn as four bars (one owner, unioned into a ring),
    // under covering squares. The 1 nm frame covers 0.000396 um2 although its
    // outline holds 0.01 um2: no short. The 20 nm frame is one, reported by
    // its outline alone.
    gdsb::Writer w;
    w.begin_library();
    cell(w, "thin", {{1, 0, 0, 100, 1}, {1, 0, 99, 100, 100}, {1, 0, 0, 1, 100}, {1, 99, 0, 100, 100}});
    cell(w, "thick", {{1, 0, 0, 1000, 20}, {1, 0, 980, 1000, 1000}, {1, 0, 0, 20, 1000}, {1, 980, 0, 1000, 1000}});
    cell(w, "cover", {{1, -10, -10, 1010, 1010}});
    w.bgnstr("top");
    w.sref("thin", 0, 0, named("thin"));
    w.sref("cover", 0, 0, named("c1"));
    w.sref("thick", 5000, 0, named("thick"));
    w.sref("cover", 5000, 0, named("c2"));
    w.endstr();
    w.endlib();
    Found found = detect(w, {kWg});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"thick | c2 | 1"}));
    EXPECT_EQ(bbox(found.shorts[0].overlap_polygons[0]), (Rect{5.0, 0.0, 6.0, 1.0}));
    EXPECT_EQ(found.shorts[0].overlap_polygons[0].size(), 5u);
}

TEST(ShortLayerPass, AShapeThatCrossesItselfOnlyAddsArea) {
    // a draws a ring that passes (6, 1) twice and a square; b's 50 x 40 nm
    // square lies inside a's square, where a piece of the ring also lies.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("a");
    w.boundary(1, 0, {{4000, 3000}, {1000, 2000}, {6000, 1000}, {5000, 0}, {5000, 6000}, {1000, 5000}, {6000, 1000},
                      {4000, 3000}});
    rect(w, 1, 4500, 500, 6500, 2500);
    w.endstr();
    cell(w, "b", {{1, 5300, 1580, 5350, 1620}});
    w.bgnstr("top");
    w.sref("a", 0, 0, named("a"));
    w.sref("b", 0, 0, named("b"));
    w.endstr();
    w.endlib();
    Found found = detect(w, {kWg});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"a | b | 1"}));
    EXPECT_EQ(bbox(found.shorts[0].overlap_polygons[0]), (Rect{5.3, 1.58, 5.35, 1.62}));

    // Against a schematic of the two instances: LVS passes without short
    // layers and fails with 1/0.
    const std::string_view schematic =
        R"({"top": {"instances": {"a": {"component": "a"}, "b": {"component": "b"}}, "nets": [], "ports": {}}})";
    config::LvsOptions options;
    EXPECT_TRUE(run(w, schematic, options).result.ok);
    options.short_layers = {kWg};
    const lvs::LvsRun checked = run(w, schematic, options);
    EXPECT_FALSE(checked.result.ok);
    EXPECT_EQ(checked.result.shorts.size(), 1u);
}

TEST(ShortLayerPass, PiecesWhoseRectanglesShareAreaButNotTheirShapes) {
    // a: a right triangle (its empty corner at (3000, 3000)), a C open to the
    // right and a bar; b's pieces sit in the triangle's empty corner, in the
    // C's mouth, inside the bar, or round the bar. Only shapes that share
    // area make a short, and its overlap is theirs alone.
    struct Case {
        const char* what;
        std::vector<std::array<int64_t, 4>> b;  // rectangles
        std::vector<Rect> overlaps;             // of the one record, none: no short
    };
    const std::vector<Case> cases = {
        {"in the triangle's empty corner", {{2500, 2500, 2900, 2900}}, {}},
        {"in the C's mouth", {{5500, 500, 6500, 2500}}, {}},
        {"corner and mouth", {{2500, 2500, 2900, 2900}, {5500, 500, 6500, 2500}}, {}},
        {"inside the bar", {{9200, 200, 9400, 400}}, {{9.2, 0.2, 9.4, 0.4}}},
        {"round the bar", {{8500, -500, 10500, 1500}}, {{9.0, 0.0, 10.0, 1.0}}},
        {"over the triangle's edge", {{1000, 1000, 2000, 3500}}, {{1.0, 1.0, 2.0, 2.0}}},
        // Pairs that do not meet listed before and after one that does.
        {"corner, bar, mouth", {{2500, 2500, 2900, 2900}, {9200, 200, 9400, 400}, {5500, 500, 6500, 2500}},
         {{9.2, 0.2, 9.4, 0.4}}},
    };
    for (const Case& c : cases) {
        gdsb::Writer w;
        w.begin_library();
        w.bgnstr("a");
        w.boundary(1, 0, {{0, 0}, {3000, 0}, {0, 3000}, {0, 0}});
        w.boundary(1, 0, {{4000, 0}, {7000, 0}, {7000, 300}, {5000, 300}, {5000, 2700}, {7000, 2700}, {7000, 3000},
                          {4000, 3000}, {4000, 0}});
        rect(w, 1, 9000, 0, 10000, 1000);
        w.endstr();
        w.bgnstr("b");
        for (const auto& r : c.b) rect(w, 1, r[0], r[1], r[2], r[3]);
        w.endstr();
        w.bgnstr("top");
        w.sref("a", 0, 0, named("a"));
        w.sref("b", 0, 0, named("b"));
        w.endstr();
        w.endlib();
        const Found found = detect(w, {kWg});
        if (c.overlaps.empty()) {
            EXPECT_TRUE(found.shorts.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.summary(), (std::vector<std::string>{"a | b | " + std::to_string(c.overlaps.size())}))
            << c.what;
        for (size_t k = 0; k < c.overlaps.size(); ++k) {
            EXPECT_EQ(bbox(found.shorts[0].overlap_polygons[k]), c.overlaps[k]) << c.what;
        }
    }
}

TEST(ShortLayerPass, PartsThatMeetOnlyAlongAnEdgeArePiecesOfTheirOwn) {
    // A U (two 30 nm teeth on a 10 nm spine) and a bar across the teeth: the
    // overlap is two squares, whether or not the bar's lower edge lies on the
    // spine's upper edge, where the engine joins the two by a zero-width run.
    struct Case {
        int64_t bottom, top;
        std::vector<std::string> summary;
        size_t points;  // of each piece, closing point included
    };
    const std::vector<Case> cases{
        {10, 30, {}, 0},              // flush: 600 nm2 each, under the threshold
        {11, 31, {}, 0},              // the control 1 nm higher
        {10, 45, {"u | bar | 2"}, 5},  // 1050 nm2 each
        {11, 46, {"u | bar | 2"}, 5},
    };
    for (const Case& c : cases) {
        gdsb::Writer w;
        w.begin_library();
        w.bgnstr("u");
        w.boundary(1, 0, {{0, 0}, {80, 0}, {80, 10}, {70, 10}, {70, 50}, {40, 50}, {40, 10}, {30, 10}, {30, 50},
                          {0, 50}, {0, 0}});
        w.endstr();
        cell(w, "bar", {{1, -5, c.bottom, 85, c.top}});
        w.bgnstr("top");
        w.sref("u", 0, 0, named("u"));
        w.sref("bar", 0, 0, named("bar"));
        w.endstr();
        w.endlib();
        Found found = detect(w, {kWg});
        ASSERT_EQ(found.summary(), c.summary) << c.bottom;
        for (const Ring& piece : found.summary().empty() ? std::vector<Ring>{} : found.shorts[0].overlap_polygons) {
            EXPECT_EQ(piece.size(), c.points);
            EXPECT_NEAR(std::fabs(ring_signed_area(piece)), 30e-3 * 35e-3, 1e-12);
        }
    }
}

TEST(ShortLayerPass, AnOverlapAtTheThresholdCountsWhereverItLies) {
    // Six overlaps of 1 nm x 1000 nm, exactly 0.001 um2 in the file's
    // integers, and six of 1 nm x 999 nm beside them, at places where the
    // area reckoned in micrometre floats lands on either side of 0.001.
    const std::vector<std::pair<int64_t, int64_t>> places{
        {-3941244, -720652}, {1368886, -1477543}, {2472357, -531715},
        {-2745743, 4549656}, {-3021653, 3312021}, {2541208, 2922960}};
    gdsb::Writer w;
    w.begin_library();
    cell(w, "square", {{1, 0, 0, 1000, 1000}});
    cell(w, "short", {{1, 0, 0, 1000, 999}});
    w.bgnstr("top");
    std::vector<std::string> expected;
    for (size_t k = 0; k < places.size(); ++k) {
        const auto [x, y] = places[k];
        const std::string n = std::to_string(k);
        w.sref("square", x, y, named("a" + n));
        w.sref("square", x + 999, y, named("b" + n));
        w.sref("square", x, y + 50000, named("c" + n));
        w.sref("short", x + 999, y + 50000, named("d" + n));
        expected.push_back("a" + n + " | b" + n + " | 1");
    }
    w.endstr();
    w.endlib();
    Found found = detect(w, {kWg});
    std::vector<std::string> summary = found.summary();
    std::ranges::sort(summary);
    EXPECT_EQ(summary, expected);
}

TEST(ShortLayerPass, PiecesAtAPortAreTheJointItself) {
    // The overlap centred 25 nm from a's port is dropped; the one 200 nm
    // away is a short.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("stub", {gdsb::port_entry(0, "o1", 0, 1000, 500)});
    w.endstr();
    cell(w, "stub", {{1, 0, 0, 1000, 1000}});
    cell(w, "nub", {{1, 0, 0, 100, 100}});
    w.bgnstr("top");
    w.sref("stub", 0, 0, named("a"));
    w.sref("nub", 950, 450, named("n1"));
    w.sref("nub", 950, 650, named("n2"));
    w.endstr();
    w.endlib();
    Found found = detect(w, {kWg});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"a | n2 | 1"}));
    EXPECT_EQ(found.shorts[0].chain1_members, (std::vector<netlist::InstancePort>{{"a", "o1"}}));

    extract::PortLocationMap ports;
    ports.insert_or_assign({"x", "p"}, extract::PortLocation{std::nullopt, 1.0, 0.5});
    std::vector<Ring> rings{{{0.9, 0.4}, {1.0, 0.4}, {1.0, 0.5}, {0.9, 0.4}},   // centre (0.95, 0.425)
                            {{1.1, 0.5}, {1.2, 0.5}, {1.2, 0.6}, {1.1, 0.5}}};  // centre (1.15, 0.525)
    EXPECT_EQ(drop_near_ports(rings, ports, 0.1), (std::vector<Ring>{rings[1]}));
    EXPECT_EQ(drop_near_ports(rings, ports, 0.2).size(), 0u);
    EXPECT_EQ(drop_near_ports(rings, {}, 0.1), rings);
}

TEST(ConnectedLayerPass, BothDirectionsOneRecordPerOwnerPair) {
    gdsb::Writer w;
    w.begin_library();
    cell(w, "m1", {{47, 0, 0, 1000, 1000}});
    cell(w, "m2", {{49, 0, 0, 1000, 1000}});
    // Heater metal low, top metal tall: two of these overlap both ways round.
    cell(w, "both", {{47, 0, 0, 1000, 1000}, {49, 0, 0, 1000, 3000}});
    w.bgnstr("top");
    w.sref("m1", 0, 0, named("a"));
    w.sref("m2", 500, 0, named("b"));
    w.sref("both", 10000, 0, named("p"));
    w.sref("both", 10500, 500, named("q"));
    w.endstr();
    w.endlib();

    const std::vector<std::string> want{"a | b | 1", "p | q | 2"};
    EXPECT_EQ(detect(w, {}, {{kHeater, kMetal}}).summary(), want);
    EXPECT_EQ(detect(w, {}, {{kMetal, kHeater}}).summary(), want);
    // The first pair that finds an owner pair reports it; later pairs do not.
    EXPECT_EQ(detect(w, {}, {{kHeater, kMetal}, {kMetal, kHeater}}).summary(), want);
    // Both passes report an owner pair that overlaps on a short layer too.
    EXPECT_EQ(detect(w, {kHeater}, {{kHeater, kMetal}}).summary(),
              (std::vector<std::string>{"p | q | 1", "a | b | 1", "p | q | 2"}));
    // The pieces of p and q: p's heater under q's metal, then q's heater under p's metal.
    auto pq = detect(w, {}, {{kHeater, kMetal}}).shorts[1].overlap_polygons;
    EXPECT_EQ(bbox(pq[0]), (Rect{10.5, 0.5, 11.0, 1.0}));
    EXPECT_EQ(bbox(pq[1]), (Rect{10.5, 0.5, 11.0, 1.5}));
}

namespace {

// Components with one port each (so with members) on heater metal.
void comp_cells(gdsb::Writer& w) {
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("comp", {gdsb::port_entry(0, "e", 0, 0, 500)});
    w.endstr();
    cell(w, "comp", {{47, 0, 0, 1000, 1000}});
}

}  // namespace

TEST(ConnectedLayerPass, OwnersJoinedThroughSharedOwnersFormOneRecord) {
    // a and b each sit on a wire that the top cell draws itself: the two
    // records through that wire become one between a and b.
    gdsb::Writer w;
    w.begin_library();
    comp_cells(w);
    w.bgnstr("top");
    w.sref("comp", 0, 0, named("a"));
    w.sref("comp", 5000, 0, named("b"));
    rect(w, 49, 500, 200, 5500, 800);
    w.endstr();
    w.endlib();
    Found found = detect(w, {}, {{kHeater, kMetal}});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"a | b | 2 | top-cell polygons"}));
    EXPECT_EQ(found.shorts[0].chain1_members, (std::vector<netlist::InstancePort>{{"a", "e"}}));
    EXPECT_EQ(found.shorts[0].chain2_members, (std::vector<netlist::InstancePort>{{"b", "e"}}));

    // Three owners with members on one wire: one record per pair, each with
    // every piece.
    gdsb::Writer three;
    three.begin_library();
    comp_cells(three);
    three.bgnstr("top");
    for (int k = 0; k < 3; ++k) three.sref("comp", 5000 * k, 0, named(std::string(1, static_cast<char>('x' + k))));
    rect(three, 49, 500, 200, 10500, 800);
    three.endstr();
    three.endlib();
    EXPECT_EQ(detect(three, {}, {{kHeater, kMetal}}).summary(),
              (std::vector<std::string>{"x | y | 3 | top-cell polygons", "x | z | 3 | top-cell polygons",
                                        "y | z | 3 | top-cell polygons"}));

    // One owner with members in a group: each overlap is its own record.
    gdsb::Writer one;
    one.begin_library();
    comp_cells(one);
    cell(one, "nub", {{47, 0, 0, 300, 300}});
    cell(one, "bar", {{49, 0, 0, 10000, 600}});
    one.bgnstr("top");
    one.sref("comp", 0, 0, named("c"));
    one.sref("nub", 9000, 300, named("n"));
    one.sref("bar", 500, 200, named("bar"));
    one.endstr();
    one.endlib();
    Found separate = detect(one, {}, {{kHeater, kMetal}});
    EXPECT_EQ(separate.summary(), (std::vector<std::string>{"c | bar | 1", "n | bar | 1"}));
    EXPECT_TRUE(separate.shorts[0].through_chains.empty());
}

namespace {

// Pads (four ports on one metal square) joined by wires (two ports on one
// metal bar): every wire is a chain between two pads.
void pad_and_wire_cells(gdsb::Writer& w) {
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("pad", {gdsb::port_entry(0, "e1", 180, 0, 5000, "", "electrical"),
                          gdsb::port_entry(1, "e2", 90, 5000, 10000, "", "electrical"),
                          gdsb::port_entry(2, "e3", 0, 10000, 5000, "", "electrical"),
                          gdsb::port_entry(3, "e4", 270, 5000, 0, "", "electrical")});
    w.context_ref("wire", {gdsb::port_entry(0, "e1", 180, 0, 0, "", "electrical"),
                           gdsb::port_entry(1, "e2", 0, 20000, 0, "", "electrical")});
    w.endstr();
    cell(w, "pad", {{49, 0, 0, 10000, 10000}});
    cell(w, "wire", {{49, 0, -500, 20000, 500}});
}

}  // namespace

TEST(ShortDetection, CrossingWiresShortTheirChains) {
    gdsb::Writer w;
    w.begin_library();
    // A pad of another kind comes first: its component is "pad" too, but
    // with two ports; the pads of the circuit keep their own four.
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("pad_Array", {gdsb::port_entry(0, "e1", 180, 0, 5000, "", "electrical"),
                                gdsb::port_entry(1, "pad", 0, 5000, 5000, "", "electrical")});
    w.endstr();
    cell(w, "pad_Array", {{49, 0, 0, 10000, 10000}});
    pad_and_wire_cells(w);
    w.bgnstr("top");
    w.sref("pad", 0, 0, named("P1"));
    w.sref("wire", 10000, 5000, named("W1"));
    w.sref("pad", 30000, 0, named("P2"));
    w.sref("pad", 15000, -20000, named("Q1"));
    w.sref("wire", 20000, -10000, named("W2", 90.0));
    w.sref("pad", 15000, 10000, named("Q2"));
    w.sref("pad_Array", 100000, 0, named("R"));
    w.endstr();
    w.endlib();
    auto x = extraction_of(w);
    ASSERT_EQ(x.netlist.nets.size(), 4u);
    ASSERT_EQ(extract::ports_by_base_name(x.layout).at("pad").size(), 2u);
    Found found = detect(w, {kMetal});
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"P1,e3 -> P2,e1 | Q1,e2 -> Q2,e4 | 1"}));
    EXPECT_EQ(bbox(found.shorts[0].overlap_polygons[0]), (Rect{19.5, 4.5, 20.5, 5.5}));
    EXPECT_EQ(found.shorts[0].chain1_members, (std::vector<netlist::InstancePort>{{"P1", "e3"}, {"P2", "e1"}}));
}

TEST(ShortDetection, FlattenedOwnersAreNamedByTheirPath) {
    // blk (rotated 90) holds x and y, which overlap; the bar it draws itself
    // belongs to an owner of its own, which z, lying on that bar only, shorts.
    gdsb::Writer w;
    w.begin_library();
    cell(w, "box", {{1, 0, 0, 1000, 1000}});
    w.bgnstr("block");
    w.sref("box", 0, 0, named("x"));
    w.sref("box", 500, 0, named("y"));
    rect(w, 1, 200, 2000, 300, 3000);
    w.endstr();
    w.bgnstr("top");
    w.sref("block", 10000, 0, named("blk", 90.0));
    w.sref("box", 7000, 0, named("z"));
    w.endstr();
    w.endlib();

    const extract::HierarchySet hierarchy{"block"};
    Found found = detect(w, {kWg}, {}, hierarchy);
    ASSERT_EQ(found.summary(), (std::vector<std::string>{"blk~x | blk~y | 1", "z | blk polygons | 1"}));
    // x at (0,0) and y at (500,0), turned by 90 degrees about blk's origin.
    EXPECT_EQ(bbox(found.shorts[0].overlap_polygons[0]), (Rect{9.0, 0.5, 10.0, 1.0}));
    EXPECT_EQ(bbox(found.shorts[1].overlap_polygons[0]), (Rect{7.0, 0.2, 8.0, 0.3}));
    EXPECT_TRUE(found.shorts[1].chain2_members.empty());
    // Renamed instances own their shapes under the schematic's name, and
    // the bar takes the path they are reported under.
    EXPECT_EQ(detect(w, {kWg}, {}, hierarchy, {{"blk~x", "sx"}}).summary(),
              (std::vector<std::string>{"sx | blk~y | 1", "z | blk polygons | 1"}));
    EXPECT_EQ(detect(w, {kWg}, {}, hierarchy, {{"blk~x", "b~x"}, {"blk~y", "b~y"}}).summary(),
              (std::vector<std::string>{"b~x | b~y | 1", "z | b polygons | 1"}));
    // Without the hierarchy blk is one owner, its own bar included.
    EXPECT_EQ(detect(w, {kWg}).summary(), (std::vector<std::string>{"blk | z | 1"}));
}

TEST(ShortDetection, HierarchiesThatReferenceThemselvesEnd) {
    // loop_a -> loop_b -> loop_a: each is gathered once along a path; the
    // second visit of loop_a is cut, the rule extraction's flattening uses.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("loop_a", {gdsb::port_entry(0, "o1", 180, 0, 500), gdsb::port_entry(1, "o2", 0, 6000, 500)});
    w.endstr();
    w.bgnstr("loop_a");
    rect(w, 1, 0, 0, 1000, 1000);
    w.sref("loop_b", 5000, 0);
    w.endstr();
    w.bgnstr("loop_b");
    rect(w, 1, 0, 0, 1000, 1000);
    w.sref("loop_a", 5000, 0);
    w.endstr();
    w.bgnstr("itself");
    rect(w, 1, 0, 0, 1000, 1000);
    w.sref("itself", 100, 0);
    w.endstr();
    cell(w, "box", {{1, 0, 0, 1000, 1000}});
    w.bgnstr("top");
    w.sref("loop_a", 0, 0, named("a"));
    w.sref("box", 5500, 0, named("b"));   // on loop_b's shape inside a
    w.sref("box", 10500, 0, named("c"));  // where the cut copy of loop_a would be
    w.sref("itself", 0, 20000, named("s"));
    w.endstr();
    w.endlib();

    EXPECT_EQ(detect(w, {kWg}).summary(), (std::vector<std::string>{"a | b | 1"}));
    // Flattened, each cell's own square is an owner's; loop_b's inside a has
    // no leaf below it, so it keeps its layout path.
    EXPECT_EQ(detect(w, {kWg}, {}, {"loop_a", "loop_b", "itself"}).summary(),
              (std::vector<std::string>{"b | a~loop_b_5000_0 polygons | 1"}));
    auto layout = layout_of(w);
    auto groups = derive_equivalent_ports(layout, std::vector<LayerSpec>{kWg}, {});
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(*groups, (std::vector<extract::PortGroup>{}));  // o1 and o2 lie on different pieces

    config::LvsOptions options;
    options.short_layers = {kWg};
    options.equivalent_ports = config::AutoGroups{};
    lvs::LvsRun r = run(w, "{}", options);
    EXPECT_EQ(r.result.shorts.size(), 1u);
}

TEST(ShortDetection, BadGeometryGivesAResult) {
    // Zero area, self-crossing, collinear points, three-point boundaries and
    // coordinates at the 32-bit limits, placed at the limits too.
    constexpr int64_t lo = -2147483648LL, hi = 2147483647LL;
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("bad", {gdsb::port_entry(0, "o1", 0, 0, 0), gdsb::port_entry(1, "o2", 0, 1000, 1000)});
    w.endstr();
    w.bgnstr("bad");
    w.boundary(1, 0, {{0, 0}, {1000, 0}, {2000, 0}, {0, 0}});                      // collinear, no area
    w.boundary(1, 0, {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}, {0, 0}});        // bowtie
    w.boundary(1, 0, {{0, 0}, {1000, 0}, {0, 0}});                                 // three points
    w.boundary(1, 0, {{5, 5}, {5, 5}});                                            // two points
    w.boundary(1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});                            // one point
    w.boundary(2, 0, {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}});          // the whole plane
    w.boundary(2, 0, {{lo, lo}, {hi, hi}, {lo, hi}, {hi, lo}, {lo, lo}});          // bowtie over it
    w.endstr();
    cell(w, "box", {{1, 0, 0, 1000, 1000}, {2, 0, 0, 1000, 1000}});
    w.bgnstr("top");
    w.sref("bad", 0, 0, named("b1"));
    w.sref("bad", 300, 0, named("b2", 45.0, true));
    w.sref("bad", hi, hi, named("b3", 90.0));
    w.sref("box", lo, lo, named("far"));
    w.sref("box", 200, 200, named("near"));
    w.endstr();
    w.endlib();

    Found found = detect(w, {kWg, {2, 0}}, {{kWg, {2, 0}}, {{2, 0}, kWg}});
    EXPECT_FALSE(found.shorts.empty());
    for (const auto& s : found.shorts) {
        for (const auto& ring : s.overlap_polygons) {
            for (const Point& p : ring) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
    config::LvsOptions options;
    options.short_layers = {kWg, {2, 0}};
    options.connected_layers = {{kWg, {2, 0}}};
    options.equivalent_ports = config::AutoGroups{};
    lvs::LvsRun r = run(w, "{}", options);
    EXPECT_FALSE(r.result.ok);
    EXPECT_FALSE(r.result.shorts.empty());
}

TEST(LvsRunWithShorts, OverlapsTheSchematicConnectsExplainThemselves) {
    // a and b overlap instead of meeting port to port, and the fill f lies
    // on both. The schematic connects a,p to b,p, so the shorts stand for
    // that connection: all are dropped, with the missing connection, the
    // open ports and the layout-only fill.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("tap", {gdsb::port_entry(0, "p", 0, 1000, 500)});
    w.endstr();
    cell(w, "tap", {{1, 0, 0, 1000, 1000}});
    cell(w, "fill", {{1, 0, 0, 1000, 1000}});
    w.bgnstr("top");
    w.sref("tap", 0, 0, named("a"));
    w.sref("tap", 500, 0, named("b"));
    w.sref("fill", 100, 0, named("f"));
    w.endstr();
    w.endlib();
    const std::string joined = R"({"top": {"instances": {"a": {"component": "tap"}, "b": {"component": "tap"}},
                                   "nets": [{"p1": "a,p", "p2": "b,p"}]}})";
    config::LvsOptions plain;
    EXPECT_FALSE(run(w, joined, plain).result.ok);

    config::LvsOptions options;
    options.short_layers = {kWg};
    lvs::LvsRun r = run(w, joined, options);
    EXPECT_TRUE(r.result.ok) << *lvs::write_report_yaml(lvs::build_lvs_report(r.result));
    EXPECT_TRUE(r.result.all_lists_empty());

    // Without that connection in the schematic the shorts stay, the layout
    // gains it as a connection the schematic lacks, and the fill stays an
    // instance error.
    const std::string apart =
        R"({"top": {"instances": {"a": {"component": "tap"}, "b": {"component": "tap"}}, "nets": []}})";
    lvs::LvsRun kept = run(w, apart, options);
    EXPECT_FALSE(kept.result.ok);
    EXPECT_EQ(kept.result.shorts.size(), 3u);
    ASSERT_EQ(kept.result.net_errors.size(), 1u);
    EXPECT_EQ(kept.result.net_errors[0].kind, lvs::MismatchKind::MissingInSchematic);
    ASSERT_EQ(kept.result.instance_errors.size(), 1u);
    EXPECT_EQ(kept.result.instance_errors[0].name(), "f");
    // The report database carries one short item per short, with its polygon.
    auto xml = app::lvs_report_text(kept, "chip.gds", app::ReportFormat::Lyrdb);
    ASSERT_TRUE(xml.has_value());
    EXPECT_NE(xml->find("Geometric short between \\&apos;a\\&apos; and \\&apos;b\\&apos; (1 location)"),
              std::string::npos);
    EXPECT_NE(xml->find("<value>polygon: (0.5,0;1,0;1,1;0.5,1;0.5,0)</value>"), std::string::npos) << *xml;
}

TEST(EquivalentPortsFromGeometry, PortsOnOnePieceFormAGroup) {
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    // Within 10 database units of the square, 11 outside, inside.
    w.context_ref("pad5", {gdsb::port_entry(0, "o2", 0, 5000, 5000), gdsb::port_entry(1, "o10", 0, 10010, 5000),
                           gdsb::port_entry(2, "o1", 0, 5000, -10), gdsb::port_entry(3, "o3", 0, -11, 5000)});
    w.context_ref("halves", {gdsb::port_entry(0, "a", 180, 0, 500), gdsb::port_entry(1, "b", 0, 2000, 500)});
    w.context_ref("bridge", {gdsb::port_entry(0, "a", 180, 0, 500), gdsb::port_entry(1, "b", 0, 2200, 500)});
    w.context_ref("single", {gdsb::port_entry(0, "a", 180, 0, 500)});
    w.context_ref("apart", {gdsb::port_entry(0, "a", 180, 0, 500), gdsb::port_entry(1, "b", 0, 9000, 500)});
    w.context_ref("wg_A1", {gdsb::port_entry(0, "o1", 180, 0, 0), gdsb::port_entry(1, "o2", 0, 1000, 0)});
    w.context_ref("wg_B2", {gdsb::port_entry(0, "p", 180, 0, 0), gdsb::port_entry(1, "q", 0, 1000, 0)});
    w.endstr();
    cell(w, "pad5", {{49, 0, 0, 10000, 10000}});
    cell(w, "halves", {{1, 0, 0, 1000, 1000}, {1, 1000, 0, 2000, 1000}});  // one shared side
    cell(w, "bridge", {{1, 0, 0, 1000, 1000}, {1, 1200, 0, 2200, 1000}, {2, 800, 400, 1400, 600}});
    cell(w, "single", {{1, 0, 0, 1000, 1000}});
    cell(w, "apart", {{1, 0, 0, 1000, 1000}, {1, 8000, 0, 9000, 1000}});
    cell(w, "wg_A1", {{1, 0, -250, 1000, 250}});
    cell(w, "wg_B2", {{1, 0, -250, 1000, 250}});
    w.bgnstr("top");
    w.sref("single", 0, 0);
    w.endstr();
    w.endlib();
    auto layout = layout_of(w);
    using Groups = std::vector<extract::PortGroup>;
    auto derive = [&](std::vector<LayerSpec> s, std::vector<LayerPair> c) {
        auto r = derive_equivalent_ports(layout, s, c);
        EXPECT_TRUE(r.has_value());
        return r.value_or(Groups{});
    };

    EXPECT_EQ(derive({kMetal}, {}), (Groups{{"pad5", {"o1", "o10", "o2"}}}));
    // Shapes on one short layer that share a side are one piece.
    EXPECT_EQ(derive({kWg}, {}), (Groups{{"halves", {"a", "b"}}, {"wg", {"o1", "o2"}}, {"wg", {"p", "q"}}}));
    // On a layer of a connected pair only, shapes join through the other
    // layer and not with each other; the pair works either way round.
    const Groups bridged{{"bridge", {"a", "b"}}, {"wg", {"o1", "o2"}}, {"wg", {"p", "q"}}};
    EXPECT_EQ(derive({}, {{kWg, {2, 0}}}), bridged);
    EXPECT_EQ(derive({}, {{{2, 0}, kWg}}), bridged);
    // A pair of a layer with itself joins that layer's shapes.
    EXPECT_EQ(derive({}, {{kWg, kWg}}), derive({kWg}, {}));
    EXPECT_TRUE(derive({}, {}).empty());
}

TEST(EquivalentPortsFromGeometry, AutoInTheRunUsesTheDerivedGroups) {
    // A pad reached at e3 in the layout: with "auto" and its metal layer,
    // its other ports are no longer open.
    gdsb::Writer w;
    w.begin_library();
    pad_and_wire_cells(w);
    w.bgnstr("top");
    w.sref("pad", 0, 0, named("P1"));
    w.sref("wire", 10000, 5000, named("W1"));
    w.endstr();
    w.endlib();
    const std::string schematic = R"({"top": {"instances": {"P1": {"component": "pad"}, "W1": {"component": "wire"}},
                                      "nets": [{"p1": "P1,e3", "p2": "W1,e1"}]}})";
    config::LvsOptions options;
    EXPECT_EQ(run(w, schematic, options).result.open_errors.size(), 4u);
    options.equivalent_ports = config::AutoGroups{};
    EXPECT_EQ(run(w, schematic, options).result.open_errors.size(), 4u);  // no layers: no groups
    options.short_layers = {kMetal};
    lvs::LvsRun r = run(w, schematic, options);
    // The wire's two ends are one group too, connected through e1.
    EXPECT_TRUE(r.result.ok) << *lvs::write_report_yaml(lvs::build_lvs_report(r.result));
}

TEST(CellPolygons, ReferencesArePlacedReflectedAndRotated) {
    gdsb::Writer w;
    w.begin_library();
    cell(w, "child", {{1, 0, 0, 1000, 1000}});
    w.bgnstr("thin");
    w.boundary(1, 0, {{0, 0}, {5, 5}});  // two points: no ring
    w.endstr();
    w.bgnstr("parent");
    w.sref("child", 100, 200);
    gdsb::Placement turned;
    turned.angle = 90.0;
    w.sref("child", 10000, 0, turned);
    gdsb::Placement flipped;
    flipped.angle = 90.0;
    flipped.mirror = true;
    w.sref("child", 20000, 0, flipped);
    gdsb::Placement bigger;
    bigger.magnification = 2.0;
    w.sref("child", 30000, 0, bigger);
    w.sref("thin", 0, 0);
    w.sref("missing", 0, 0);
    w.aref("child", 2, 1, {0, 0}, {2000, 0}, {0, 1000});
    w.aref("child", 2, 0, {0, 0}, {2000, 0}, {0, 1000});  // no rows: no elements
    w.aref("child", 1, 2, {5000, 0}, {5000, 0}, {5000, 1000}, turned);
    w.endstr();
    w.endlib();
    auto layout = layout_of(w);
    CellPolygonCache cache;
    const std::vector<LayerSpec> layers{kWg};
    const CellPolygons& shapes = collect_cell_polygons(cache, layout, "parent", layers);
    ASSERT_EQ(shapes.layers.size(), 1u);
    const auto& rings = shapes.layers[0].second;
    ASSERT_EQ(rings.size(), 8u);
    EXPECT_EQ(rings[0][2], (Point{1100, 1200}));
    // (1000, 0) turns to (0, 1000) about the origin, up to the rounding of cos 90.
    EXPECT_NEAR(rings[1][1].x, 10000, 1e-9);
    EXPECT_NEAR(rings[1][1].y, 1000, 1e-9);
    // Reflected first, then turned: (0, 1000) lands on (1000, 0).
    EXPECT_NEAR(rings[2][3].x, 21000, 1e-9);
    EXPECT_NEAR(rings[2][3].y, 0, 1e-9);
    EXPECT_EQ(rings[3][2], (Point{31000, 1000}));  // magnification is not applied
    EXPECT_EQ(rings[0].size(), 5u);                // the closing point is kept as stored
    // Array elements where the layout's cells place them, column by column,
    // row by row: (0,0) and (1000,0); then turned, at (5000,0) and (5000,500).
    EXPECT_EQ(rings[4][2], (Point{1000, 1000}));
    EXPECT_EQ(rings[5][2], (Point{2000, 1000}));
    EXPECT_NEAR(rings[6][2].x, 4000, 1e-9);
    EXPECT_NEAR(rings[6][2].y, 1000, 1e-9);
    EXPECT_NEAR(rings[7][2].x, 4000, 1e-9);
    EXPECT_NEAR(rings[7][2].y, 1500, 1e-9);
    // The child was gathered once and cached; the missing name was not.
    EXPECT_EQ(cache.cells.size(), 3u);  // parent, child, thin
    EXPECT_FALSE(cache.cells.contains("missing"));
    EXPECT_TRUE(cache.cells.at("thin")->empty());
    CellPolygonCache other;
    EXPECT_TRUE(collect_cell_polygons(other, layout, "parent", std::vector<LayerSpec>{{7, 7}}).empty());
    EXPECT_TRUE(other.cells.contains("parent"));  // cached even when empty
}

TEST(CellPolygons, PlacementIntoTopCellMicrometres) {
    CellPolygons cell;
    cell.rings_of(kWg).push_back({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    cell.rings_of(kWg).push_back({{0, 0}, {1, 1}});  // too short to place
    CellPolygonCache cache;
    std::vector<OwnedPolygon> out;
    transform_polygons(cell, extract::InstanceTransform{1000, 0, 0.0, false}, 0.001, 7, out, cache);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].polygon().exterior, (Ring{{1, 0}, {1.01, 0}, {1.01, 0.01}, {1, 0}}));
    EXPECT_EQ(out[0].bbox, (Rect{1, 0, 1.01, 0.01}));
    EXPECT_EQ(out[0].owner, 7u);
    EXPECT_EQ(out[0].layer, kWg);
    EXPECT_FALSE(polygon_from_points(Ring{{0, 0}, {1, 1}}).has_value());
    EXPECT_EQ(polygon_from_points(Ring{{0, 0}, {1, 0}, {1, 1}})->exterior.size(), 4u);
    // Grouped per owner in the order owners first appear, each unioned.
    std::deque<Ring> rings;  // what the placed polygons point into
    auto owned_polygon = [&](Ring points, uint64_t owner, LayerSpec layer) {
        const Ring& ring = rings.emplace_back(polygon_from_points(points)->exterior);
        return OwnedPolygon{&ring, {}, 1.0, owner, layer, *bounding_rect(ring)};
    };
    std::vector<OwnedPolygon> owned{
        owned_polygon({{5, 0}, {6, 0}, {6, 1}}, 3, kWg),
        owned_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1, kWg),
        owned_polygon({{1, 0}, {3, 0}, {3, 2}, {1, 2}}, 1, kWg),
        owned_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 2, kMetal),
    };
    OwnerPolygons grouped = group_polygons_by_owner(owned, kWg);
    EXPECT_EQ(grouped.rects[0], (Rect{5, 0, 6, 1}));
    EXPECT_EQ(grouped.rects[1], (Rect{0, 0, 3, 2}));
    EXPECT_EQ(grouped.owners, (std::vector<uint64_t>{3, 1}));
    ASSERT_EQ(grouped.of(1).size(), 1u);
    EXPECT_DOUBLE_EQ(std::fabs(ring_signed_area(grouped.of(1)[0].exterior)), 6.0);
    EXPECT_EQ(grouped.of(0).size(), 1u);
}

TEST(CellPolygons, PlacedRectanglesAreThoseOfThePlacedPoints) {
    // Rings of many points take their rectangle from their extremes under
    // each turn, kept per ring: it must be the rectangle of the points that
    // placing them gives, to the bit, for every turn, reflection and offset.
    CellPolygons cell;
    Ring arc;
    for (int k = 0; k <= 40; ++k) {
        const double a = 0.05 * k;
        arc.push_back({std::round(-3000 + 9000 * std::cos(a)), std::round(1234 + 7000 * std::sin(a))});
    }
    arc.push_back(arc.front());
    cell.rings_of(kWg).push_back(arc);
    cell.rings_of(kWg).push_back({{-5, -7}, {11, -7}, {11, 13}, {-5, -7}});  // few points: placed
    CellPolygonCache cache;
    std::vector<OwnedPolygon> out;
    for (double angle : {0.0, 90.0, 180.0, 270.0, 45.0, 30.0, -12.5, 359.0}) {
        for (bool mirror : {false, true}) {
            for (double scale : {0.001, 1.0}) {
                transform_polygons(cell, extract::InstanceTransform{123457, -98765, angle, mirror}, scale, 0, out, cache);
            }
        }
    }
    ASSERT_EQ(out.size(), 64u);
    for (const OwnedPolygon& p : out) {
        EXPECT_EQ(p.bbox, *bounding_rect(p.polygon().exterior)) << p.transform.rotation << " " << p.transform.mirror;
    }
    EXPECT_EQ(cache.turned.size(), 16u);  // the arc under each turn, whatever the offset and scale
}

TEST(CellPolygons, PlacedPolygonsCountForTheirRecordsNotTheirPoints) {
    // 26,000 placements of a 4,000-point ring: 104 million placed points,
    // but the placed polygons hold none of them.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("ring");
    std::vector<std::pair<int64_t, int64_t>> points;
    for (int k = 0; k < 4000; ++k) {
        const double a = 2 * M_PI * k / 4000;
        points.push_back({std::llround(400 * std::cos(a)), std::llround(400 * std::sin(a))});
    }
    points.push_back(points.front());
    w.boundary(1, 0, points);
    w.endstr();
    w.bgnstr("top");
    for (int k = 0; k < 26000; ++k) w.sref("ring", 1000 * (k % 200), 1000 * (k / 200), named("r" + std::to_string(k)));
    w.endstr();
    w.endlib();
    EXPECT_TRUE(detect(w, {kWg}).shorts.empty());
}

TEST(CellPolygons, ReferencesThatMultiplyPastTheBoundAreRefused) {
    // Sixty levels, each placing the one below twice: 2^60 squares from a
    // few kilobytes. The shapes are counted before any is gathered.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("l60", {gdsb::port_entry(0, "a", 0, 0, 0), gdsb::port_entry(1, "b", 0, 10, 0)});
    w.endstr();
    cell(w, "l0", {{1, 0, 0, 1000, 1000}});
    for (int k = 1; k <= 60; ++k) {
        w.bgnstr("l" + std::to_string(k));
        w.sref("l" + std::to_string(k - 1), 0, 0);
        w.sref("l" + std::to_string(k - 1), 1000, 0);
        w.endstr();
    }
    w.bgnstr("top");
    w.sref("l60", 0, 0, named("bomb"));
    w.sref("l3", 0, 0, named("small"));
    w.endstr();
    w.endlib();
    auto x = extraction_of(w);
    auto found = detect_shorts(x.layout, x.netlist, std::vector<LayerSpec>{kWg}, {}, zarvo::extract::port_locations(x), 0.1, {},
                               extract::ports_by_base_name(x.layout), {});
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().to_string(),
              "GDS file error: the shapes on the layers checked for shorts expand past 100000000 points");
    auto groups = derive_equivalent_ports(x.layout, std::vector<LayerSpec>{kWg}, {});
    ASSERT_FALSE(groups.has_value());
    EXPECT_NE(groups.error().to_string().find("\"l60\""), std::string::npos);
    // A layer the structures do not draw on costs nothing.
    EXPECT_TRUE(detect_shorts(x.layout, x.netlist, std::vector<LayerSpec>{{2, 0}}, {}, zarvo::extract::port_locations(x), 0.1, {},
                              extract::ports_by_base_name(x.layout), {})
                    ->empty());

    config::LvsOptions options;
    options.short_layers = {kWg};
    TempGds file(w);
    auto r = app::run_lvs({}, file.path, options);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string().rfind("GDS file error: the shapes", 0), 0u);
}

TEST(ShortDetection, ShapesPiledUpByReferences) {
    // 2^12 copies of one square stacked by references in each of two
    // owners, half a square apart: one short, found from one copy of each.
    // Distinct squares piled up past the bound of tests are refused at once.
    auto piled = [](int levels, int64_t shift, int64_t size) {
        gdsb::Writer w;
        w.begin_library();
        cell(w, "l0", {{1, 0, 0, size, size}});
        for (int k = 1; k <= levels; ++k) {
            w.bgnstr("l" + std::to_string(k));
            w.sref("l" + std::to_string(k - 1), 0, 0);
            w.sref("l" + std::to_string(k - 1), shift << (k - 1), 0);
            w.endstr();
        }
        w.bgnstr("top");
        w.sref("l" + std::to_string(levels), 0, 0, named("a"));
        w.sref("l" + std::to_string(levels), size / 2, 7, named("b"));
        w.endstr();
        w.endlib();
        return w;
    };
    Found stacked = detect(piled(12, 0, 1000), {kWg});
    ASSERT_EQ(stacked.summary(), (std::vector<std::string>{"a | b | 1"}));
    EXPECT_EQ(bbox(stacked.shorts[0].overlap_polygons[0]), (Rect{0.5, 0.007, 1.0, 1.0}));

    auto x = extraction_of(piled(15, 1, 100000));
    auto refused = detect_shorts(x.layout, x.netlist, std::vector<LayerSpec>{kWg}, {},
                                 zarvo::extract::port_locations(x), 0.1, {}, extract::ports_by_base_name(x.layout), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "GDS file error: the shapes on the layers checked for shorts pile up too densely to test: their "
              "rectangles meet in more than 400000000 pairs");
}

namespace {

// The passes as the plain loops over every pair of owners, each owner's
// polygons unioned one at a time: the reference for the pre-filtered,
// one-pass code. Owners of top-cell instances only.
std::vector<lvs::GeometricShort> reference_shorts(const extract::LayoutExtraction& x,
                                                  const std::vector<LayerSpec>& short_layers,
                                                  const std::vector<LayerPair>& pairs) {
    const extract::ComponentPortTable table = extract::ports_by_base_name(x.layout);  // the registry views it
    OwnerRegistry registry = build_owner_registry(x.netlist, table);
    CellPolygonCache cache;
    std::vector<OwnedPolygon> owned;
    const std::vector<LayerSpec> layers = layer_set(short_layers, pairs);
    const std::string top = *gds::find_top_cell(x.layout);
    for (const gds::CellInstance& inst : x.layout.cells.at(top).instances) {
        transform_polygons(collect_cell_polygons(cache, x.layout, inst.cell, layers), extract::transform_of(inst),
                           x.layout.dbu, *registry.owner_of(inst.name), owned, cache);
    }
    CellPolygons drawn;
    for (const auto& element : std::ranges::find(x.layout.library.structures, top, &gds::GdsStructure::name)->elements) {
        const auto* b = std::get_if<gds::GdsBoundary>(&element);
        if (!b) continue;
        for (const LayerSpec& l : layers) {
            if (!on_layer(*b, l)) continue;
            Ring ring;
            for (const gds::GdsPoint& q : b->xy) ring.push_back({double(q.x), double(q.y)});
            drawn.rings_of(l).push_back(ring);
        }
    }
    if (!drawn.empty()) {
        transform_polygons(cache.keep(std::move(drawn)), {}, x.layout.dbu, registry.add(kTopCellOwner, {}), owned,
                           cache);
    }
    // Owner -> polygons on a layer, first found first, folded one at a time.
    auto group = [&](const LayerSpec& layer) {
        std::vector<std::pair<uint64_t, std::vector<Polygon>>> g;
        for (const OwnedPolygon& p : owned) {
            if (p.layer != layer) continue;
            auto it = std::ranges::find(g, p.owner, &std::pair<uint64_t, std::vector<Polygon>>::first);
            if (it == g.end()) it = g.insert(g.end(), {p.owner, {}});
            const Polygon placed = p.polygon();
            it->second = boolean_op(it->second, std::span(&placed, 1), BooleanOp::Union);
        }
        return g;
    };
    auto short_of = [&](uint64_t a, uint64_t b, std::vector<Ring> pieces, std::vector<std::string> through = {}) {
        return lvs::GeometricShort{std::string(registry.names[a]), std::string(registry.names[b]), std::move(pieces),
                                   registry.owned_members(a), registry.owned_members(b), std::move(through)};
    };
    std::vector<lvs::GeometricShort> out;
    std::set<std::pair<uint64_t, uint64_t>> s1, s2;
    for (const LayerSpec& layer : short_layers) {
        auto g = group(layer);
        for (const auto& [a, pa] : g) {
            for (const auto& [b, pb] : g) {
                if (b <= a || s1.contains({a, b}) || !polygons_overlap(pa, pb)) continue;
                auto rings = drop_near_ports(keep_significant_overlaps(boolean_op(pa, pb, BooleanOp::Intersect)),
                                             zarvo::extract::port_locations(x), 0.1);
                if (rings.empty()) continue;
                s1.insert({a, b});
                out.push_back(short_of(a, b, std::move(rings)));
            }
        }
    }
    struct Record {
        std::vector<Ring> pieces;
        uint64_t lo, hi;
    };
    std::vector<Record> records;
    for (const LayerPair& pair : pairs) {
        auto g1 = group(pair.first), g2 = group(pair.second);
        auto find = [](auto& g, uint64_t o) { return std::ranges::find(g, o, &std::pair<uint64_t, std::vector<Polygon>>::first); };
        for (const auto& [a, p1a] : g1) {
            for (const auto& [b, p2b] : g2) {
                const uint64_t lo = std::min(a, b), hi = std::max(a, b);
                if (a == b || s2.contains({lo, hi})) continue;
                std::vector<Ring> pieces;
                if (polygons_overlap(p1a, p2b)) pieces = keep_significant_overlaps(boolean_op(p1a, p2b, BooleanOp::Intersect));
                auto b1 = find(g1, b);
                auto a2 = find(g2, a);
                if (b1 != g1.end() && a2 != g2.end() && polygons_overlap(b1->second, a2->second)) {
                    auto more = keep_significant_overlaps(boolean_op(b1->second, a2->second, BooleanOp::Intersect));
                    pieces.insert(pieces.end(), more.begin(), more.end());
                }
                pieces = drop_near_ports(std::move(pieces), zarvo::extract::port_locations(x), 0.1);
                if (pieces.empty()) continue;
                s2.insert({lo, hi});
                records.push_back({std::move(pieces), lo, hi});
            }
        }
    }
    UnionFind sets(registry.size());
    for (const Record& r : records) sets.unite(r.lo, r.hi);
    std::vector<uint64_t> roots;
    for (const Record& r : records) {
        if (std::ranges::find(roots, sets.find(r.lo)) == roots.end()) roots.push_back(sets.find(r.lo));
    }
    for (uint64_t root : roots) {
        std::vector<uint64_t> owners, with;
        std::vector<std::string> through;
        std::vector<Ring> all;
        std::vector<const Record*> mine;
        for (const Record& r : records) {
            if (sets.find(r.lo) != root) continue;
            mine.push_back(&r);
            all.insert(all.end(), r.pieces.begin(), r.pieces.end());
            for (uint64_t o : {r.lo, r.hi}) {
                if (std::ranges::find(owners, o) == owners.end()) owners.push_back(o);
            }
        }
        for (uint64_t o : owners) {
            if (registry.members(o).empty()) {
                through.emplace_back(registry.names[o]);
            } else {
                with.push_back(o);
            }
        }
        if (with.size() < 2) {
            for (const Record* r : mine) out.push_back(short_of(r->lo, r->hi, r->pieces));
            continue;
        }
        for (size_t i = 0; i < with.size(); ++i) {
            for (size_t j = i + 1; j < with.size(); ++j) out.push_back(short_of(with[i], with[j], all, through));
        }
    }
    return out;
}

}  // namespace

TEST(ShortDetection, TheFastPathsGiveThePlainLoopsRecords) {
    // Random placements of a few shapes, turned and mirrored, on two layers,
    // some with ports: the pre-filter, the passed-over contacts and the
    // one-pass unions must give exactly the records of the plain loops.
    std::mt19937 random(20240611);
    size_t found = 0;
    for (int round = 0; round < 12; ++round) {
        gdsb::Writer w;
        w.begin_library();
        w.bgnstr("$$$CONTEXT_INFO$$$");
        w.context_ref("tap", {gdsb::port_entry(0, "p", 0, 1000, 500)});
        w.context_ref("arm", {gdsb::port_entry(0, "a", 180, 0, 0), gdsb::port_entry(1, "b", 0, 3000, 0)});
        w.endstr();
        cell(w, "tap", {{1, 0, 0, 1000, 1000}, {2, 200, 200, 800, 1600}});
        cell(w, "arm", {{1, 0, -200, 3000, 200}, {1, 3000, -600, 3400, 600}, {2, 0, -400, 3000, 400}});
        w.bgnstr("tri");
        w.boundary(1, 0, {{0, 0}, {1500, 0}, {0, 900}, {0, 0}});
        w.boundary(2, 0, {{0, 0}, {700, 1200}, {1400, 0}, {1000, 0}, {700, 500}, {400, 0}, {0, 0}});
        w.endstr();
        w.bgnstr("knot");
        w.boundary(1, 0, {{0, 0}, {1200, 1200}, {1200, 0}, {0, 1200}, {0, 0}});  // crosses itself
        w.boundary(1, 0, {{600, 600}, {1800, 600}, {1800, 900}, {600, 900}, {600, 600}});
        w.endstr();
        w.bgnstr("top");
        const char* cells[] = {"tap", "arm", "tri", "knot"};
        for (int k = 0; k < 24; ++k) {
            std::uniform_int_distribution<int> pick(0, 3), at(0, 12000), turn(0, 7), flip(0, 1);
            w.sref(cells[pick(random)], at(random), at(random),
                   named("i" + std::to_string(k), 45.0 * turn(random), flip(random) == 1));
        }
        rect(w, 2, 3000, 3000, 9000, 3400);  // a wire of the top cell's own
        w.endstr();
        w.endlib();
        auto x = extraction_of(w);
        const std::vector<LayerSpec> short_layers{kWg, {2, 0}};
        const std::vector<LayerPair> pairs{{kWg, {2, 0}}};
        auto fast = detect_shorts(x.layout, x.netlist, short_layers, pairs, zarvo::extract::port_locations(x), 0.1, {},
                                  extract::ports_by_base_name(x.layout), {});
        ASSERT_TRUE(fast.has_value());
        const std::vector<lvs::GeometricShort> reference = reference_shorts(x, short_layers, pairs);
        EXPECT_FALSE(reference.empty());
        // The same records in the same order, and the same pieces: the
        // engine gives them in one fixed form, so only the grid each call
        // fits to the operands (at most 1e-7 um here) can move a corner.
        ASSERT_EQ(fast->size(), reference.size()) << "round " << round;
        for (size_t i = 0; i < fast->size(); ++i) {
            const lvs::GeometricShort& f = (*fast)[i];
            const lvs::GeometricShort& r = reference[i];
            EXPECT_EQ(std::tie(f.chain1, f.chain2, f.chain1_members, f.chain2_members, f.through_chains),
                      std::tie(r.chain1, r.chain2, r.chain1_members, r.chain2_members, r.through_chains))
                << "round " << round << " record " << i;
            ASSERT_EQ(f.overlap_polygons.size(), r.overlap_polygons.size()) << f.chain1 << " " << f.chain2;
            for (size_t k = 0; k < f.overlap_polygons.size(); ++k) {
                ASSERT_EQ(f.overlap_polygons[k].size(), r.overlap_polygons[k].size()) << f.chain1 << " " << f.chain2;
                for (size_t j = 0; j < f.overlap_polygons[k].size(); ++j) {
                    EXPECT_NEAR(f.overlap_polygons[k][j].x, r.overlap_polygons[k][j].x, 1e-6);
                    EXPECT_NEAR(f.overlap_polygons[k][j].y, r.overlap_polygons[k][j].y, 1e-6);
                }
            }
        }
        found += fast->size();
    }
    EXPECT_GT(found, 100u);
}
