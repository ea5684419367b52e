/*
 * Tests reading and writing of netlists in YAML and JSON, and of named collections of them.
 * kSample must be written back exactly as kSampleWritten and then read back equal through the
 * YAML, pretty JSON and compact JSON forms. Table-driven tests wrap one instance, route or port
 * map in a minimal document. They then compare either the exact error string, including its line
 * and column, or the compact JSON that serialize writes to a TextWriter. The yaml helper reports a
 * failed read through gtest and returns an empty netlist, so later checks in the same test still
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "netlist/gf_netlist.hpp"
#include "netlist/recursive_netlist.hpp"

using namespace zarvo::netlist;

namespace {

// The sample exercises shorthand and unordered input: instance s1 given as a bare string, unsorted
// settings keys, placement keys y before x, a route r2 and a placement s1 with no value, and the
// unknown top-level keys title and info.
const char* const kSample = R"(instances:
  mmi:
    component: mmi1x2
    settings: {width: 0.5, length: 10, nested: {b: 1, a: [1, -2, 2.5, null, true, 'x']}}
  s1: straight
  arr:
    component: pad
    array: {columns: 3, rows: 2, column_pitch: 0.1, row_pitch: 5}
    virtual: true
connections:
  mmi,o2: s1,o1
routes:
  r1:
    links:
      s1,o2: arr,e1
    settings: {radius: 10}
  r2:
nets:
- p1: mmi,o3
  p2: arr,e2
ports:
  o1: mmi,o1
placements:
  mmi: {y: -2.5, x: 10}
  s1:
title: demo
info: {z: 1, a: 2}
)";

// What the writer makes of kSample. Instance settings are sorted at every depth (length, nested,
// width; a before b). The string instance becomes component plus empty settings. The array gets
// all four fields, with row_pitch 5 as 5.0. Routes get the route_bundle strategy and empty links
// and settings. Placement keys keep their input order, and info is written with its keys sorted.
const char* const kSampleWritten = R"(instances:
  mmi:
    component: mmi1x2
    settings:
      length: 10
      nested:
        a:
        - 1
        - -2
        - 2.5
        - null
        - true
        - x
        b: 1
      width: 0.5
  s1:
    component: straight
    settings: {}
  arr:
    component: pad
    settings: {}
    array:
      columns: 3
      rows: 2
      column_pitch: 0.1
      row_pitch: 5.0
    virtual: true
connections:
  mmi,o2: s1,o1
routes:
  r1:
    links:
      s1,o2: arr,e1
    routing_strategy: route_bundle
    settings:
      radius: 10
  r2:
    links: {}
    routing_strategy: route_bundle
    settings: {}
nets:
- p1: mmi,o3
  p2: arr,e2
ports:
  o1: mmi,o1
placements:
  mmi:
    y: -2.5
    x: 10
  s1: {}
title: demo
info:
  a: 2
  z: 1
)";

GfNetlist yaml(std::string_view text) {
    auto n = gf_netlist_from_yaml(text);
    // n.error() is only read when the read failed.
    EXPECT_TRUE(n.has_value()) << text << ": " << (n ? "" : n.error());
    return n ? std::move(*n) : GfNetlist{};
}

// Collects the text before ':' on each line that starts with neither a space nor '-', which gives
// the unindented mapping keys and skips sequence items.
std::vector<std::string> top_keys(const std::string& yaml_text) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < yaml_text.size()) {
        size_t end = yaml_text.find('\n', start);
        std::string line = yaml_text.substr(start, end - start);
        if (!line.empty() && line[0] != ' ' && line[0] != '-') keys.push_back(line.substr(0, line.find(':')));
        start = end + 1;
    }
    return keys;
}

using Keys = std::vector<std::string>;

}  // namespace

TEST(GfNetlist, EmptyNetlistWritesInstancesAndPortsOnly) {
    GfNetlist n;
    // With no content, only instances and ports are written, in all three output forms.
    EXPECT_EQ(*n.to_yaml(), "instances: {}\nports: {}\n");
    EXPECT_EQ(*n.to_json(), "{\n  \"instances\": {},\n  \"ports\": {}\n}");
    EXPECT_EQ(*n.to_json_compact(), "{\"instances\":{},\"ports\":{}}");
    n.connections.insert_or_assign(InstancePort{"a", "o1"}, InstancePort{"b", "o1"});
    // A non-empty connections map is written, and it goes between instances and ports.
    EXPECT_EQ(top_keys(*n.to_yaml()), (Keys{"instances", "connections", "ports"}));
}

TEST(GfNetlist, WritesEveryFieldInOrderAndReadsItBack) {
    GfNetlist n = yaml(kSample);
    EXPECT_EQ(*n.to_yaml(), kSampleWritten);
    EXPECT_EQ(*gf_netlist_from_yaml(*n.to_yaml()), n);
    EXPECT_EQ(*gf_netlist_from_json(*n.to_json()), n);
    EXPECT_EQ(*gf_netlist_from_json(*n.to_json_compact()), n);
    // The integral row_pitch is written as 5.0 in JSON as well.
    EXPECT_NE(n.to_json()->find("\"row_pitch\": 5.0\n"), std::string::npos);
}

TEST(GfNetlist, UnknownTopLevelKeysAreKeptInOrderAfterPlacements) {
    GfNetlist n = yaml("title: t\ninstances: {a: x}\nrevision: 2\nports: {}\n");
    // Known keys come first in their fixed order, even though title came first in the input;
    // unknown keys follow in the order they first appeared.
    EXPECT_EQ(top_keys(*n.to_yaml()), (Keys{"instances", "ports", "title", "revision"}));

    // Key matching is case-sensitive: "Instances" is kept as an unknown key, and the instances map
    // stays empty.
    GfNetlist capital = yaml("Instances: {a: x}\n");
    EXPECT_TRUE(capital.instances.empty());
    EXPECT_EQ(*capital.to_yaml(), "instances: {}\nports: {}\nInstances:\n  a: x\n");

    // A repeated key keeps the position of its first occurrence and the value of its last. The
    // second instances replaces a with b, and k is written as 3, ahead of j.
    GfNetlist repeated = yaml("instances: {a: x}\nk: 1\nj: 2\ninstances: {b: y}\nk: 3\n");
    ASSERT_EQ(repeated.instances.size(), 1u);
    EXPECT_EQ(repeated.instances.begin()->first, "b");
    EXPECT_EQ(*repeated.to_json_compact(),
              R"({"instances":{"b":{"component":"y","settings":{}}},"ports":{},"k":3,"j":2})");

    // The key "_extra" is dropped whatever its value is, while the key after it is kept.
    for (const char* extra : {"_extra: {a: 1}\n", "_extra: 5\n", "_extra: [1]\n"}) {
        GfNetlist skipped = yaml(std::string(extra) + "after: 1\n");
        EXPECT_EQ(*skipped.to_json_compact(), R"({"instances":{},"ports":{},"after":1})") << extra;
    }
    GfNetlist null_extra = yaml("note:\n");
    // An unknown key with no value is written as an explicit null.
    EXPECT_EQ(*null_extra.to_yaml(), "instances: {}\nports: {}\nnote: null\n");
}

TEST(GfNetlist, InstanceReadingRules) {
    struct Case {
        const char* text;  // a YAML "instances" entry, or JSON when it starts with '{'
        const char* error;  // nullptr: reads
        const char* written = nullptr;  // compact JSON of the instance
    };
    const Case cases[] = {
        {"straight", nullptr, R"({"component":"straight","settings":{}})"},
        {"'123'", nullptr, R"({"component":"123","settings":{}})"},
        {"{component: s, settings: {width: 1, length: 2}}", nullptr,
         R"({"component":"s","settings":{"length":2,"width":1}})"},
        {"{component: s, settings: {o: {b: 1, a: 2}}}", nullptr,
         R"({"component":"s","settings":{"o":{"a":2,"b":1}}})"},
        {"{component: s, virtual: true}", nullptr, R"({"component":"s","settings":{},"virtual":true})"},
        {"{component: s, virtual: false}", nullptr, R"({"component":"s","settings":{}})"},
        {"{component: s, virtual: 'true'}", nullptr, R"({"component":"s","settings":{}})"},
        {"{component: s, info: {a: 1}}", nullptr, R"({"component":"s","settings":{}})"},
        {"{component: s, array: 5}", nullptr, R"({"component":"s","settings":{}})"},
        {"{component: s, array: }", nullptr, R"({"component":"s","settings":{}})"},
        {"{component: s, array: [3, 2]}", nullptr,
         R"({"component":"s","settings":{},"array":{"columns":3,"rows":2,"column_pitch":0.0,"row_pitch":0.0}})"},
        {"{settings: {a: 1}}", "missing field `component` at line 2 column 6"},
        {"{component: 5}", "missing field `component` at line 2 column 6"},
        {"{settings: 3}", "missing field `component` at line 2 column 6"},
        {"{component: s, settings: null}", "Invalid data format for settings at line 2 column 6"},
        {"{component: s, settings: [a]}", "Invalid data format for settings at line 2 column 6"},
        {"{component: s, settings: text}", "Invalid data format for settings at line 2 column 6"},
        {"{component: s, settings: }", "Invalid data format for settings at line 2 column 6"},
        {"123", "Invalid data format for Instance at line 2 column 6"},
        {"true", "Invalid data format for Instance at line 2 column 6"},
        {"", "Invalid data format for Instance at line 2 column 5"},
        {"[s]", "Invalid data format for Instance at line 2 column 6"},
        {R"({"instances": {"i": {"component": "s", "settings": null}}})",
         "Invalid data format for settings at line 1 column 56"},
        {R"({"instances": {"i": 1}})", "Invalid data format for Instance at line 1 column 22"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // Texts starting with {" are complete JSON documents and are read as they stand; anything
        // else becomes the value of instance i.
        auto n = text.starts_with("{\"") ? gf_netlist_from_json(text)
                                         : gf_netlist_from_yaml("instances:\n  i: " + text + "\n");
        if (c.error) {
            ASSERT_FALSE(n.has_value()) << text;
            EXPECT_EQ(n.error(), c.error) << text;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << text << ": " << n.error();
        // One instance is serialized on its own into compact JSON, so only its fields are
        // compared.
        TextWriter w(OutputStyle::JsonCompact);
        n->instances.at("i").serialize(w);
        EXPECT_EQ(*std::move(w).finish(), c.written) << text;
    }
}

TEST(GfNetlist, KnownKeysMustHaveTheirShape) {
    struct Case {
        bool json;
        const char* text;
        const char* error;  // nullptr: reads
    };
    const Case cases[] = {
        {false, "instances: [a]\n", "invalid type: sequence, expected a map at line 1 column 12"},
        {false, "nets: {a: b}\n", "invalid type: map, expected a sequence at line 1 column 7"},
        {false, "connections: null\n", "invalid type: unit value, expected a map at line 1 column 14"},
        {true, R"({"connections": null})", "invalid type: null, expected a map at line 1 column 21"},
        {false, "connections:\nroutes:\nnets:\nports:\nplacements:\n  a:\n", nullptr},
        {false, "ports: {o1: o1}\n",
         "port 'o1' of the netlist is bound to 'o1', and through the ports it names back to a port already passed: "
         "none of them is bound to an instance port ('instance,port') at line 1 column 13"},
        {false, "- a\n", "invalid type: sequence, expected Could not deserialize netlist at line 1 column 1"},
        {false, "null\n", "invalid type: unit value, expected Could not deserialize netlist at line 1 column 1"},
        {true, "null", "invalid type: null, expected Could not deserialize netlist at line 1 column 5"},
        {false, "", "EOF while parsing a value"},
        {false, "# just a comment\n\n", "EOF while parsing a value"},
        {false, "---\n", nullptr},
        {false, "instances: {}\n---\nports: {}\n", "more than one document in the YAML text at line 2 column 1"},
    };
    for (const auto& c : cases) {
        auto n = c.json ? gf_netlist_from_json(c.text) : gf_netlist_from_yaml(c.text);
        if (c.error) {
            ASSERT_FALSE(n.has_value()) << c.text;
            EXPECT_EQ(n.error(), c.error) << c.text;
        } else {
            EXPECT_TRUE(n.has_value()) << c.text << ": " << n.error();
        }
    }
    // Known keys with nothing after them are empty and are not written back.
    EXPECT_EQ(*yaml("connections:\nroutes:\nnets:\nports:\nplacements:\n  a:\n").to_yaml(),
              "instances: {}\nports: {}\nplacements:\n  a: {}\n");
}

TEST(GfNetlist, ArraysConvertOrAreDroppedSilently) {
    struct Case {
        const char* array;  // YAML value of the "array" key
        bool converts;
        Array expected{};
    };
    // Sequence elements map by position to columns, rows, column_pitch and row_pitch. In map form,
    // a missing count defaults to 1 and a missing pitch to 0, and unknown keys such as "other" are
    // ignored. Counts go up to the full unsigned 64-bit maximum but must be plain non-negative
    // integers: 2.0, 1e2, -1 and '2' all drop the array. Pitches must be numbers, and more than
    // four elements also drop it.
    const Case cases[] = {
        {"[3, 2]", true, {3, 2, 0.0f, 0.0f}},
        {"[]", true, {}},
        {"{}", true, {}},
        {"{column_pitch: 10, row_pitch: 7.5, other: x}", true, {1, 1, 10.0f, 7.5f}},
        {"{columns: 0, rows: 18446744073709551615}", true, {0, 18446744073709551615ull, 0.0f, 0.0f}},
        {"{column_pitch: -3}", true, {1, 1, -3.0f, 0.0f}},
        {"{columns: 2.0}", false},
        {"{columns: 1e2}", false},
        {"{columns: -1}", false},
        {"{columns: '2'}", false},
        {"{column_pitch: null}", false},
        {"{column_pitch: '1'}", false},
        {"[1, 1, 0, 0, 0]", false},
        {"7", false},
        {"", false},
    };
    for (const auto& c : cases) {
        GfNetlist n = yaml("instances:\n  m:\n    component: c\n    array: " + std::string(c.array) + "\n");
        const Instance& m = n.instances.at("m");
        // A failed conversion only leaves the array empty; the netlist itself still reads.
        EXPECT_EQ(m.array.has_value(), c.converts) << c.array;
        if (c.converts && m.array) {
            EXPECT_EQ(*m.array, c.expected) << c.array;
        }
    }

    // The fourth element, row_pitch, is 1e39. from_json_value reports it with out_of_range set,
    // and a shape error such as the string below leaves that flag clear. This flag separates the
    // reads refused in PitchBeyondTheFloatRangeIsAnError from arrays that are just dropped.
    JsonValue seq{JsonArray{{uint64_t{1}}, {uint64_t{2}}, {0.1}, {1e39}}};
    auto huge = Array::from_json_value(seq);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().message, "row_pitch 1e39 is beyond the range of a 32-bit float");
    EXPECT_TRUE(huge.error().out_of_range);
    auto failed = Array::from_json_value(JsonValue{std::string("x")});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "invalid type: string \"x\", expected struct Array");
    EXPECT_FALSE(failed.error().out_of_range);
}

TEST(GfNetlist, PitchesAreWrittenAsShortest32BitFloats) {
    // Pitches are held as 32-bit floats. 0.1 is written with the shortest digits that give back
    // the same float, not as the double expansion of that float, and -3.4028235e38 is the lowest
    // finite float.
    GfNetlist n = yaml("instances:\n  m:\n    component: c\n    array: {column_pitch: 0.1, row_pitch: -3.4028235e38}\n");
    std::string y = *n.to_yaml();
    EXPECT_NE(y.find("column_pitch: 0.1\n"), std::string::npos) << y;
    EXPECT_NE(y.find("row_pitch: -3.4028235e38\n"), std::string::npos) << y;
    std::string j = *n.to_json_compact();
    EXPECT_NE(j.find(R"("column_pitch":0.1,"row_pitch":-3.4028235e38)"), std::string::npos) << j;
    // Both read back as the same array.
    EXPECT_EQ(gf_netlist_from_yaml(y)->instances.at("m").array, n.instances.at("m").array);
    EXPECT_EQ(gf_netlist_from_json(j)->instances.at("m").array, n.instances.at("m").array);
    // The nearest float to a value just past the largest one is that largest one.
    EXPECT_EQ(nearest_f32(3.4028235e38 * (1 + 1e-9)), 3.4028234663852886e38f);
    EXPECT_TRUE(std::isinf(nearest_f32(3.5e38)));
}

TEST(GfNetlist, PitchBeyondTheFloatRangeIsAnError) {
    // It would be kept as an infinity, written as .inf or null, and read back
    // as no array at all: the netlist is refused where it is first read.
    auto y = gf_netlist_from_yaml("instances:\n  m:\n    component: c\n    array: {columns: 3, row_pitch: 1e39}\n");
    ASSERT_FALSE(y.has_value());
    EXPECT_EQ(y.error(), "row_pitch 1e39 is beyond the range of a 32-bit float at line 3 column 5");
    // In sequence form the third element is column_pitch, so the negative overflow is reported
    // against that field.
    auto j = gf_netlist_from_json(R"({"instances": {"m": {"component": "c", "array": [3, 1, -1e39]}}})");
    ASSERT_FALSE(j.has_value());
    EXPECT_TRUE(j.error().starts_with("column_pitch -1e39 is beyond the range of a 32-bit float at line 1 column ")) << j.error();
    // An array that fails on an earlier field is dropped, as any malformed one.
    auto dropped = gf_netlist_from_yaml("instances:\n  m: {component: c, array: [-1, 1, 1e39]}\n");
    ASSERT_TRUE(dropped.has_value()) << dropped.error();
    EXPECT_FALSE(dropped->instances.at("m").array.has_value());
}

TEST(GfNetlist, RouteBundles) {
    struct Case {
        bool json;
        const char* route;  // the value of route "r"
        const char* error;  // nullptr: reads
        const char* written = nullptr;  // compact JSON of the bundle
    };
    // An empty value and empty fields take the defaults. A YAML 5 for routing_strategy becomes the
    // string "5", while a JSON integer is refused. An empty strategy stays "". A repeated link
    // keeps its first position and its last value. Top-level route settings keep their order while
    // nested maps are sorted. An explicit null is refused. JSON also accepts a positional sequence
    // of links, strategy and settings, with at most three elements.
    const Case cases[] = {
        {false, "", nullptr, R"({"links":{},"routing_strategy":"route_bundle","settings":{}})"},
        {false, "{routing_strategy: 5, links: , settings: }", nullptr,
         R"({"links":{},"routing_strategy":"5","settings":{}})"},
        {false, "{routing_strategy: , extra: [1]}", nullptr, R"({"links":{},"routing_strategy":"","settings":{}})"},
        {false, "\n    links:\n      a,o1: b,o1\n      c,o1: d,o1\n      a,o1: e,o1\n    settings: {w: 1, a: {y: 1, x: 2}}", nullptr,
         R"({"links":{"a,o1":"e,o1","c,o1":"d,o1"},"routing_strategy":"route_bundle","settings":{"w":1,"a":{"x":2,"y":1}}})"},
        {false, "[a]", "invalid type: sequence, expected struct Bundle at line 2 column 6"},
        {false, "null", "invalid type: unit value, expected struct Bundle at line 2 column 6"},
        {false, "''", "invalid type: string \"\", expected struct Bundle at line 2 column 6"},
        {false, "{links: {}, links: {}}", "duplicate field `links` at line 2 column 18"},
        {false, "{? [k] : v}", "invalid type: sequence, expected field identifier at line 2 column 9"},
        {false, "\n    links:\n      nocomma: b,o1", "Invalid InstancePort format: 'nocomma' (expected 'instance,port') at line 4 column 7"},
        {true, R"([{"a,o1": "b,o2"}, "manhattan"])", nullptr,
         R"({"links":{"a,o1":"b,o2"},"routing_strategy":"manhattan","settings":{}})"},
        {true, "[]", nullptr, R"({"links":{},"routing_strategy":"route_bundle","settings":{}})"},
        {true, R"([{}, "s", {}, 1])", "invalid length 4, expected struct Bundle with 3 elements at line 1 column 33"},
        {true, R"({"routing_strategy": 5})", "invalid type: integer `5`, expected a string at line 1 column 40"},
        {true, "null", "invalid type: null, expected struct Bundle at line 1 column 22"},
    };
    for (const auto& c : cases) {
        // Error columns in JSON count the wrapping prefix around the route value.
        auto n = c.json ? gf_netlist_from_json(std::string(R"({"routes": {"r": )") + c.route + "}}")
                        : gf_netlist_from_yaml(std::string("routes:\n  r: ") + c.route + "\n");
        if (c.error) {
            ASSERT_FALSE(n.has_value()) << c.route;
            EXPECT_EQ(n.error(), c.error) << c.route;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << c.route << ": " << n.error();
        TextWriter w(OutputStyle::JsonCompact);
        n->routes.at("r").serialize(w);
        EXPECT_EQ(*std::move(w).finish(), c.written) << c.route;
    }
    // A repeated route name keeps its first position and its last value.
    GfNetlist order = yaml("routes:\n  z: \n  a: \n  z: {routing_strategy: s}\n");
    ASSERT_EQ(order.routes.size(), 2u);
    EXPECT_EQ(order.routes.begin()->first, "z");
    EXPECT_EQ(order.routes.begin()->second.routing_strategy, "s");
}

TEST(RecursiveNetlist, ReadsNamedNetlistsInOrder) {
    // The repeated "b" keeps its first position but takes its last, empty value.
    auto m = recursive_netlist_from_json(R"({"b": {"instances": {"x": "s"}}, "a": {}, "b": {}})");
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ(m->begin()->first, "b");
    EXPECT_TRUE(m->begin()->second.instances.empty());
    EXPECT_EQ(*recursive_netlist_to_json_compact(*m), R"({"b":{"instances":{},"ports":{}},"a":{"instances":{},"ports":{}}})");
    EXPECT_EQ(*recursive_netlist_to_json(RecursiveNetlist{}), "{}");
    EXPECT_EQ(*recursive_netlist_to_yaml(RecursiveNetlist{}), "{}\n");
    EXPECT_EQ(*recursive_netlist_to_yaml(*m),
              "b:\n  instances: {}\n  ports: {}\na:\n  instances: {}\n  ports: {}\n");

    EXPECT_TRUE(recursive_netlist_from_json("{}")->empty());
    struct Case {
        bool json;
        const char* text;
        const char* error;
    };
    // The top level must be a map of netlists, and each value must itself be a netlist map; null
    // and sequences are refused.
    const Case failures[] = {
        {true, R"({"a": {}} x)", "trailing characters at line 1 column 11"},
        {true, R"({"a": null})", "invalid type: null, expected Could not deserialize netlist at line 1 column 11"},
        {true, "[]", "invalid type: sequence, expected a map at line 1 column 2"},
        {false, "", "EOF while parsing a value"},
        {false, "a: [1]\n", "invalid type: sequence, expected Could not deserialize netlist at line 1 column 4"},
    };
    for (const auto& c : failures) {
        auto r = c.json ? recursive_netlist_from_json(c.text) : recursive_netlist_from_yaml(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    auto y = recursive_netlist_from_yaml("top:\n  instances: {a: sub}\nsub:\n");
    ASSERT_TRUE(y.has_value()) << y.error();
    EXPECT_EQ(y->size(), 2u);
    // A named netlist with no value reads as a default netlist.
    EXPECT_EQ(y->at("sub"), GfNetlist{});
}

// gdsfactory binds a top-level port lying on another top-level port to it by
// name ("S": "e1"); the port is the other one under a second name.
TEST(RecursiveNetlist, PortsBoundToOtherTopLevelPorts) {
    struct Case {
        const char* ports;     // the JSON "ports" of netlist "top"
        const char* bound;     // ports then read as name=instance,port, by ";"
        const char* unbound;   // port aliases kept as name=other
        const char* error;     // nullptr: reads
    };
    // Bindings resolve through chains of names: " e1 " is trimmed, and A goes to B, then e1, then
    // pad,e1. A name that never reaches an instance port, such as e1 when e1 is absent, stays an
    // alias together with every name that leads to it. Output keeps first-seen key order, and the
    // last value of a repeated key decides the binding. An empty target, a self-binding and the
    // A–B loop are refused.
    const Case cases[] = {
        {R"({"S": "e1", "e1": "pad,e1"})", "S=pad,e1;e1=pad,e1", "", nullptr},
        {R"({"e1": "pad,e1", "S": " e1 "})", "e1=pad,e1;S=pad,e1", "", nullptr},
        {R"({"A": "B", "B": "e1", "e1": "pad,e1", "o1": "wg,o1"})", "A=pad,e1;B=pad,e1;e1=pad,e1;o1=wg,o1", "",
         nullptr},
        // Bound to a port that binds to no instance port: to nothing.
        {R"({"S": "e1", "o1": "wg,o1"})", "o1=wg,o1", "S=e1", nullptr},
        {R"({"T": "S", "S": "e1"})", "", "T=S;S=e1", nullptr},
        // The last value of a key holds.
        {R"({"S": "e1", "e1": "pad,e1", "S": "pad,e2"})", "S=pad,e2;e1=pad,e1", "", nullptr},
        {R"({"S": "pad,e2", "e1": "pad,e1", "S": "e1"})", "S=pad,e1;e1=pad,e1", "", nullptr},
        {R"({"S": ""})", "", "",
         "port 'S' of netlist 'top' is bound to '', which names neither an instance port ('instance,port') nor "
         "another top-level port at line 1 column 27"},
        {R"({"S": "S"})", "", "",
         "port 'S' of netlist 'top' is bound to 'S', and through the ports it names back to a port already passed: "
         "none of them is bound to an instance port ('instance,port') at line 1 column 28"},
        {R"({"e1": "pad,e1", "A": "B", "B": "A"})", "", "",
         "port 'A' of netlist 'top' is bound to 'B', and through the ports it names back to a port already passed: "
         "none of them is bound to an instance port ('instance,port') at line 1 column 44"},
    };
    // Joins a map's entries as name=text, separated by ";", in map order.
    auto listed = [](const auto& map, auto text_of) {
        std::string out;
        for (const auto& [name, value] : map) out += (out.empty() ? "" : ";") + name + "=" + text_of(value);
        return out;
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"top": {"ports": )") + c.ports + "}, \"sub\": {}}";
        // The same port map is read once as JSON and once as YAML.
        const std::string yaml = std::string("top:\n  ports: ") + c.ports + "\nsub:\n";
        for (bool as_json : {true, false}) {
            auto m = as_json ? recursive_netlist_from_json(json) : recursive_netlist_from_yaml(yaml);
            if (c.error) {
                ASSERT_FALSE(m.has_value()) << c.ports;
                // The YAML text puts the map a line lower.
                if (as_json) EXPECT_EQ(m.error(), c.error) << c.ports;
                else EXPECT_TRUE(m.error().starts_with(std::string(c.error).substr(0, 40))) << m.error();
                continue;
            }
            ASSERT_TRUE(m.has_value()) << c.ports << ": " << m.error();
            const GfNetlist& top = m->at("top");
            EXPECT_EQ(listed(top.ports, [](const InstancePort& p) { return p.to_string(); }), c.bound) << c.ports;
            EXPECT_EQ(listed(top.port_aliases, [](const std::string& p) { return p; }), c.unbound) << c.ports;
            // Written back, the unbound ones follow the bound ones.
            auto again = recursive_netlist_from_json(*recursive_netlist_to_json(*m));
            ASSERT_TRUE(again.has_value()) << again.error();
            // Resolving is stable: after a write and a read, both the bound ports and the aliases
            // compare equal to the first result.
            EXPECT_EQ(*again, *m) << c.ports;
        }
    }
    // One netlist read alone is "the netlist".
    auto alone = gf_netlist_from_yaml("ports: {S: ''}\n");
    ASSERT_FALSE(alone.has_value());
    // A netlist read on its own is named "the netlist" in the message instead of "netlist 'top'".
    EXPECT_TRUE(alone.error().starts_with("port 'S' of the netlist is bound to ''")) << alone.error();
}
