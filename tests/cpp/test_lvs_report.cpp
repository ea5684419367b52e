/*
 * Checks that build_lvs_report copies an LvsResult's verdict and counts its error records, and
 * that write_report_yaml and write_report_json write each record kind under fixed keys in a fixed
 * order. every_kind builds one result holding every kind of record, including fields the writers
 * must leave out, and the tests pass it through the builder and then each writer. Empty lists are
 * dropped from both forms, and a writer failure comes back as an empty result rather than text.
 * The last two tests cover two LvsResult helpers: expanding an endpoint into instance ports, and
 * recomputing ok.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/lvs/lvs_report.hpp"

using namespace zarvo::lvs;

namespace {

// Non-finite coordinates go into a short's polygon so that each writer's handling shows: YAML
// writes .nan, .inf and -.inf, while JSON writes null for all three.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One record of every kind, with the fields that must be left out.
LvsResult every_kind() {
    LvsResult r;
    r.ok = false;
    // The three strings land under name, schematic_component and layout_component, in that order.
    r.instance_errors.push_back({InstanceMismatch::ComponentMismatch{"mmi1", "mmi1x2", "mmi2x2"}});
    // "true" and "12" would read back as a boolean and a number, so the YAML writer must quote
    // them ('true', '12'); JSON quotes them anyway.
    r.instance_errors.push_back({InstanceMismatch::MissingInLayout{"true", "12"}});
    // One endpoint holding two ports of u1 is written as the single text u1,{o1,o2}, not as two
    // entries.
    r.net_errors.push_back({MismatchKind::MissingInSchematic,
                            {NetEndpoint::make("u1", {"o1", "o2"}), NetEndpoint::make("u2", {"i1"})}});
    r.port_errors.push_back({PortMismatch::Mismatch{"o1", {"a", "o1"}, {"b", "o1"}}});
    r.port_errors.push_back({PortMismatch::MissingInSchematic{"e1", {"pad", "e1"}}});
    r.open_errors.push_back({{"a", "o2"}, {"a", "o3"}});
    // Fields in order are chain1, chain2, overlap polygons, two member lists and through chains.
    // The member lists ({"x","y"} and an empty one) must never be written.
    r.shorts.push_back({"c1", "top-cell polygons", {{{0, 0}, {1.5, kNan}, {kInf, -kInf}}},
                        {{"x", "y"}}, {}, {"via"}});
    // An all-empty short still writes overlap_polygons as [], but through_chains is left out when
    // it is empty.
    r.shorts.push_back({"c1", "c2", {}, {}, {}, {}});
    return r;
}

}  // namespace

// A default result has ok true and no records, so every list key is dropped. The JSON form is
// indented by two spaces and has no trailing newline.
TEST(LvsReport, CleanResultHasOnlyVerdictAndCount) {
    LvsReport report = build_lvs_report(LvsResult{});
    EXPECT_EQ(*write_report_yaml(report), "ok: true\nerror_count: 0\n");
    EXPECT_EQ(*write_report_json(report), "{\n  \"ok\": true,\n  \"error_count\": 0\n}");
}

// The builder does not call update_ok: a false verdict with no records stays false, and a true one
// with eight records stays true.
TEST(LvsReport, VerdictIsCopiedNotRecomputed) {
    LvsResult r;
    r.ok = false;
    EXPECT_FALSE(build_lvs_report(r).ok);
    r = every_kind();
    r.ok = true;
    EXPECT_TRUE(build_lvs_report(r).ok);
}

// 2 instance + 1 net + 2 port + 1 open + 2 short records = 8. Adding two endpoints to the net
// record and a port to the open record leaves the count at 8.
TEST(LvsReport, CountsRecordsNotPorts) {
    LvsResult r = every_kind();
    r.net_errors[0].ports.push_back(NetEndpoint::make("u3", {"a"}));
    r.net_errors[0].ports.push_back(NetEndpoint::make("u4", {"a"}));
    r.open_errors[0].push_back({"a", "o4"});
    EXPECT_EQ(build_lvs_report(r).error_count, 8u);
}

TEST(LvsReport, WritesEveryKindInKeyOrderWithOmissions) {
    LvsReport report = build_lvs_report(every_kind());
    // Member lists of shorts never appear; NaN and infinities follow each form.
    EXPECT_EQ(*write_report_yaml(report),
        "ok: false\n"
        "error_count: 8\n"
        "instance_errors:\n"
        "- error_type: component_mismatch\n"
        "  name: mmi1\n"
        "  schematic_component: mmi1x2\n"
        "  layout_component: mmi2x2\n"
        "- error_type: missing_in_layout\n"
        "  name: 'true'\n"
        "  component: '12'\n"
        "net_errors:\n"
        "- error_type: missing_in_schematic\n"
        "  ports:\n"
        "  - u1,{o1,o2}\n"
        "  - u2,i1\n"
        "port_errors:\n"
        "- error_type: mismatch\n"
        "  name: o1\n"
        "  schematic_port: a,o1\n"
        "  layout_port: b,o1\n"
        "- error_type: missing_in_schematic\n"
        "  name: e1\n"
        "  instance_port: pad,e1\n"
        "open_errors:\n"
        "- instance_ports:\n"
        "  - a,o2\n"
        "  - a,o3\n"
        "short_errors:\n"
        "- chain1: c1\n"
        "  chain2: top-cell polygons\n"
        "  overlap_polygons:\n"
        "  - - - 0.0\n"
        "      - 0.0\n"
        "    - - 1.5\n"
        "      - .nan\n"
        "    - - .inf\n"
        "      - -.inf\n"
        "  through_chains:\n"
        "  - via\n"
        "- chain1: c1\n"
        "  chain2: c2\n"
        "  overlap_polygons: []\n");
    EXPECT_EQ(*write_report_json(report),
        "{\n"
        "  \"ok\": false,\n"
        "  \"error_count\": 8,\n"
        "  \"instance_errors\": [\n"
        "    {\n"
        "      \"error_type\": \"component_mismatch\",\n"
        "      \"name\": \"mmi1\",\n"
        "      \"schematic_component\": \"mmi1x2\",\n"
        "      \"layout_component\": \"mmi2x2\"\n"
        "    },\n"
        "    {\n"
        "      \"error_type\": \"missing_in_layout\",\n"
        "      \"name\": \"true\",\n"
        "      \"component\": \"12\"\n"
        "    }\n"
        "  ],\n"
        "  \"net_errors\": [\n"
        "    {\n"
        "      \"error_type\": \"missing_in_schematic\",\n"
        "      \"ports\": [\n"
        "        \"u1,{o1,o2}\",\n"
        "        \"u2,i1\"\n"
        "      ]\n"
        "    }\n"
        "  ],\n"
        "  \"port_errors\": [\n"
        "    {\n"
        "      \"error_type\": \"mismatch\",\n"
        "      \"name\": \"o1\",\n"
        "      \"schematic_port\": \"a,o1\",\n"
        "      \"layout_port\": \"b,o1\"\n"
        "    },\n"
        "    {\n"
        "      \"error_type\": \"missing_in_schematic\",\n"
        "      \"name\": \"e1\",\n"
        "      \"instance_port\": \"pad,e1\"\n"
        "    }\n"
        "  ],\n"
        "  \"open_errors\": [\n"
        "    {\n"
        "      \"instance_ports\": [\n"
        "        \"a,o2\",\n"
        "        \"a,o3\"\n"
        "      ]\n"
        "    }\n"
        "  ],\n"
        "  \"short_errors\": [\n"
        "    {\n"
        "      \"chain1\": \"c1\",\n"
        "      \"chain2\": \"top-cell polygons\",\n"
        "      \"overlap_polygons\": [\n"
        "        [\n"
        "          [\n"
        "            0.0,\n"
        "            0.0\n"
        "          ],\n"
        "          [\n"
        "            1.5,\n"
        "            null\n"
        "          ],\n"
        "          [\n"
        "            null,\n"
        "            null\n"
        "          ]\n"
        "        ]\n"
        "      ],\n"
        "      \"through_chains\": [\n"
        "        \"via\"\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"chain1\": \"c1\",\n"
        "      \"chain2\": \"c2\",\n"
        "      \"overlap_polygons\": []\n"
        "    }\n"
        "  ]\n"
        "}");
}

TEST(LvsReport, WriterErrorIsReturned) {
    LvsResult r;
    // The 0xff byte in the name makes both writers fail, and each then returns an empty value.
    r.instance_errors.push_back({InstanceMismatch::MissingInLayout{"bad\xff", "c"}});
    LvsReport report = build_lvs_report(r);
    EXPECT_FALSE(write_report_yaml(report).has_value());
    EXPECT_FALSE(write_report_json(report).has_value());
}

TEST(LvsResult, EndpointInstancePorts) {
    EXPECT_EQ(endpoint_instance_ports(NetEndpoint::make("u1", {"o1"})),
              (std::vector<InstancePort>{{"u1", "o1"}}));
    // One InstancePort is made per port, in the endpoint's own order (o3, o1, o2), without
    // sorting.
    EXPECT_EQ(endpoint_instance_ports(NetEndpoint::make("u1", {"o3", "o1", "o2"})),
              (std::vector<InstancePort>{{"u1", "o3"}, {"u1", "o1"}, {"u1", "o2"}}));
}

// update_ok overwrites a stale false with true when the lists are empty, and a single short is
// enough to turn ok back to false.
TEST(LvsResult, VerdictFollowsAllFiveLists) {
    LvsResult r;
    r.ok = false;
    r.update_ok();
    EXPECT_TRUE(r.ok);
    r.shorts.push_back({"a", "b", {}, {}, {}, {}});
    r.update_ok();
    EXPECT_FALSE(r.ok);
}
