/*
 * Checks how ExtractedNetlist and NumberedNetlist are written as YAML, indented JSON and compact
 * JSON, and how extracted_netlist_from_yaml and extracted_netlist_from_json read them back.
 * Writers return an expected-like value, and a NumberedNetlist must write exactly what its
 * expanded() netlist writes, errors included. Readers return either a netlist or an error string
 * carrying a line and column. Whole output strings are compared, so any change to key order,
 * indentation or quoting shows up here.
 */
#include <gtest/gtest.h>

#include "netlist/extracted_netlist.hpp"

using namespace zarvo::netlist;

namespace {

// The instance names "12" and "true" are strings that YAML would otherwise read as a number and a
// boolean, so they test quoting; the one net joins mmi2,o2 to 12,o1.
ExtractedNetlist sample() {
    ExtractedNetlist n;
    n.instances.insert_or_assign("mmi2", "mmi1x2");
    n.instances.insert_or_assign("12", "true");
    n.nets.push_back({{"mmi2", "o2"}, {"12", "o1"}});
    n.ports.insert_or_assign("o1", InstancePort{"mmi2", "o1"});
    return n;
}

}  // namespace

TEST(ExtractedNetlist, WritesKeysInOrderAndOnlyWhenNotEmpty) {
    // An empty netlist writes no keys at all, and only the YAML form ends with a newline.
    EXPECT_EQ(*ExtractedNetlist{}.to_json(), "{}");
    EXPECT_EQ(*ExtractedNetlist{}.to_yaml(), "{}\n");
    // Keys come out as instances, nets, ports; instances keep insertion order rather than being
    // sorted, and each net end is one "instance,port" string under p1 and p2.
    EXPECT_EQ(*sample().to_yaml(),
              "instances:\n"
              "  mmi2: mmi1x2\n"
              "  '12': 'true'\n"
              "nets:\n"
              "- p1: mmi2,o2\n"
              "  p2: 12,o1\n"
              "ports:\n"
              "  o1: mmi2,o1\n");
    EXPECT_EQ(*sample().to_json(),
              "{\n"
              "  \"instances\": {\n"
              "    \"mmi2\": \"mmi1x2\",\n"
              "    \"12\": \"true\"\n"
              "  },\n"
              "  \"nets\": [\n"
              "    {\n"
              "      \"p1\": \"mmi2,o2\",\n"
              "      \"p2\": \"12,o1\"\n"
              "    }\n"
              "  ],\n"
              "  \"ports\": {\n"
              "    \"o1\": \"mmi2,o1\"\n"
              "  }\n"
              "}");
    // Clearing only the nets must drop the nets key from both forms, not write an empty list.
    ExtractedNetlist no_nets = sample();
    no_nets.nets.clear();
    EXPECT_EQ(no_nets.to_yaml()->find("nets"), std::string::npos);
    EXPECT_EQ(no_nets.to_json()->find("nets"), std::string::npos);
}

TEST(ExtractedNetlist, RoundTripsInEveryForm) {
    ExtractedNetlist n = sample();
    // Reading what was written gives an equal netlist; "{}" and an empty YAML text both read as
    // the empty netlist.
    EXPECT_EQ(*extracted_netlist_from_yaml(*n.to_yaml()), n);
    EXPECT_EQ(*extracted_netlist_from_json(*n.to_json()), n);
    EXPECT_EQ(*extracted_netlist_from_json(*n.to_json_compact()), n);
    EXPECT_EQ(*extracted_netlist_from_yaml("{}"), ExtractedNetlist{});
    EXPECT_EQ(*extracted_netlist_from_json("{}"), ExtractedNetlist{});
    EXPECT_EQ(*extracted_netlist_from_yaml(""), ExtractedNetlist{});
}

// The numbered form writes what its expanded netlist writes, in every form,
// quoting included; an invalid text fails it alike.
TEST(NumberedNetlist, WritesAsItsExpandedNetlist) {
    NumberedNetlist n;
    n.instances.insert_or_assign("mmi2", "mmi1x2");
    n.instances.insert_or_assign("12", "true");
    n.instances.insert_or_assign("a b", "x");
    n.port_names = {"o1", "o2", "", "é:"};
    // Instances are indexed in insertion order (mmi2 0, 12 1, "a b" 2), and each consecutive pair
    // of net_ends, each an instance index and a port_names index, makes one net: {2,3},{0,2} gives
    // "a b","é:" and mmi2,"", so four ends give two nets.
    n.net_ends = {{0, 1}, {1, 0}, {2, 3}, {0, 2}};
    n.ports.insert_or_assign("o1", InstancePort{"mmi2", "o1"});
    const ExtractedNetlist e = n.expanded();
    ASSERT_EQ(e.nets.size(), 2u);
    EXPECT_EQ(e.nets[1], (Net{{"a b", "é:"}, {"mmi2", ""}}));
    // The space, the non-ASCII port, the empty port and the quoted "12" and "true" must all come
    // out the same from both types.
    EXPECT_EQ(*n.to_yaml(), *e.to_yaml());
    EXPECT_EQ(*n.to_json(), *e.to_json());
    EXPECT_EQ(*n.to_json_compact(), *e.to_json_compact());

    NumberedNetlist empty;
    EXPECT_EQ(*empty.to_yaml(), "{}\n");
    NumberedNetlist no_nets = n;
    no_nets.net_ends.clear();
    EXPECT_EQ(*no_nets.to_yaml(), *no_nets.expanded().to_yaml());

    // A byte that is not valid UTF-8 makes writing fail, and both types must fail with the same
    // error text.
    n.port_names[3] = "bad\xff";
    auto written = n.to_yaml();
    auto expected = n.expanded().to_yaml();
    ASSERT_FALSE(written.has_value());
    ASSERT_FALSE(expected.has_value());
    EXPECT_EQ(written.error().to_string(), expected.error().to_string());
}

TEST(ExtractedNetlist, ReadingRules) {
    struct Case {
        bool yaml;
        const char* text;
        const char* error;  // nullptr: reads
    };
    // Duplicate top-level fields fail while unknown ones such as placements, top and instances2
    // are skipped. A bare "nets:" reads as YAML null, but JSON null fails. JSON also accepts the
    // three fields as an array in the order instances, nets, ports.
    const Case cases[] = {
        {true, "ports: {}\nports: {}\n", "duplicate field `ports` at line 2 column 1"},
        {false, R"({"nets": [], "nets": []})", "duplicate field `nets` at line 1 column 20"},
        {true, "placements: {a: 1}\ninstances: {a: b}\n", nullptr},
        {true, "nets:\n", nullptr},
        {false, R"({"nets": null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {true, "instances: {a: 12}\n", nullptr},
        {false, R"({"instances": {"a": 12}})", "invalid type: integer `12`, expected a string at line 1 column 23"},
        {false, R"([{"a": "b"}, [{"p1": "a,o1", "p2": "b,o2"}], {"o1": "a,o1"}])", nullptr},
        {false, R"([{}, [], {}, {}])", "invalid length 4, expected struct ExtractedNetlist with 3 elements at line 1 column 16"},
        {true, "top:\n  instances:\n    a: {component: b}\n", nullptr},
        {true, "- a\n", "invalid type: sequence, expected struct ExtractedNetlist at line 1 column 1"},
        {false, "\"x\"", "invalid type: string \"x\", expected struct ExtractedNetlist at line 1 column 4"},
        {true, "? [a]\n: 1\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
        {true, "ports: {o1: nocomma}\n", "Invalid InstancePort format: 'nocomma' (expected 'instance,port') at line 1 column 13"},
        {true, "instances: {a: x}\ninstances2: 1\n", nullptr},
    };
    for (const auto& c : cases) {
        auto r = c.yaml ? extracted_netlist_from_yaml(c.text) : extracted_netlist_from_json(c.text);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error();
        }
    }
    // A YAML scalar 12 is kept as the string "12", while the JSON integer above is refused.
    EXPECT_EQ(extracted_netlist_from_yaml("instances: {a: 12}\n")->instances.at("a"), "12");
    // A repeated key inside instances is not an error: the later value z wins and a keeps its
    // first position, so two entries remain.
    auto repeated = extracted_netlist_from_yaml("instances:\n  a: x\n  b: y\n  a: z\n");
    ASSERT_TRUE(repeated.has_value());
    ASSERT_EQ(repeated->instances.size(), 2u);
    EXPECT_EQ(repeated->instances.begin()->first, "a");
    EXPECT_EQ(repeated->instances.begin()->second, "z");
}

TEST(Net, ReadingRules) {
    struct Case {
        bool yaml;
        const char* text;
        const char* error;
        Net expected;
    };
    // A net reads from a map of p1 and p2 or, in JSON, from an array of one or two strings. A
    // missing second end is an empty InstancePort, a YAML null entry is an empty Net, extra fields
    // such as width are skipped, and YAML aliases resolve before reading.
    const Case cases[] = {
        {true, "nets:\n- p1: a,o1\n", nullptr, {{"a", "o1"}, {}}},
        {false, R"({"nets": [["a,o1", "b,o2"]]})", nullptr, {{"a", "o1"}, {"b", "o2"}}},
        {false, R"({"nets": [["a,o1"]]})", nullptr, {{"a", "o1"}, {}}},
        {false, R"({"nets": [["a,o1", "b,o2", "c,o3"]]})", "invalid length 3, expected struct Net with 2 elements at line 1 column 34", {}},
        {true, "nets:\n-\n", nullptr, {}},
        {true, "nets:\n- ''\n", "invalid type: string \"\", expected struct Net at line 2 column 3", {}},
        {true, "nets:\n- p1:\n", "Invalid InstancePort format: '' (expected 'instance,port') at line 2 column 6", {}},
        {true, "nets:\n- {p1: 'a,o1', p1: 'b,o1'}\n", "duplicate field `p1` at line 2 column 16", {}},
        {true, "nets:\n- p1: a,o1\n  p2: b,o1\n  width: 0.5\n", nullptr, {{"a", "o1"}, {"b", "o1"}}},
        {false, R"({"nets": [null]})", "invalid type: null, expected struct Net at line 1 column 15", {}},
        {true, "base: &n {p1: 'a,o1', p2: 'b,o1'}\nnets: [*n]\n", nullptr, {{"a", "o1"}, {"b", "o1"}}},
    };
    for (const auto& c : cases) {
        auto r = c.yaml ? extracted_netlist_from_yaml(c.text) : extracted_netlist_from_json(c.text);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
            ASSERT_EQ(r->nets.size(), 1u);
            EXPECT_EQ(r->nets[0], c.expected) << c.text;
        }
    }
    ExtractedNetlist half;
    half.nets.push_back({{"a", "o1"}, {}});
    // An empty end is written as an empty instance and port joined by a comma, quoted as ','.
    EXPECT_NE(half.to_yaml()->find("p2: ','"), std::string::npos);
}
