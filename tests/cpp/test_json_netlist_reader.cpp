#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "netlist/document.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/recursive_netlist.hpp"

using namespace zarvo::netlist;

namespace {

// The record or error of the tree reader alone.
doc::ReadResult<RecursiveNetlist> through_tree(std::string_view text) {
    auto d = doc::parse_json(text);
    if (!d) return std::unexpected(d.error());
    return read_recursive_netlist(*d, d->root());
}

// What the comparison reads of the records (the LVS run reads the settings
// too, into a table of their own).
RecursiveNetlist connectivity(RecursiveNetlist map, bool keep_settings = false) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        for (auto inst = it.value().instances.begin(); inst != it.value().instances.end(); ++inst)
            if (!keep_settings) inst.value().settings.clear();
        for (auto p = it.value().placements.begin(); p != it.value().placements.end(); ++p) {
            Placement kept;
            for (const auto& [key, value] : p->second) {
                if (key == "x" || key == "y") kept.insert_or_assign(key, value);
                if (key == "rotation" && value.as_number().value_or(0.0) != 0.0) kept.insert_or_assign(key, value);
                if (key == "mirror" && value.as_bool() && *value.as_bool()) kept.insert_or_assign(key, value);
            }
            p.value() = std::move(kept);
        }
    }
    return map;
}

// Each instance's settings as a value, by netlist and instance: the texts
// of the table may write one value otherwise.
std::vector<std::vector<std::optional<JsonValue>>> settings_values(const LvsSchematics& s) {
    std::vector<std::vector<std::optional<JsonValue>>> out;
    for (const auto& row : s.settings_of) {
        auto& values = out.emplace_back();
        for (uint32_t id : row) values.push_back(id == kNoSettings ? std::nullopt : settings_value(s.settings[id]));
    }
    return out;
}

// Both readers give the same record or the same error, in full or as the comparison reads it.
void expect_same(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 200));
    const auto tree = through_tree(text);
    const auto read = recursive_netlist_from_json(text);
    const auto dropped = recursive_netlist_from_json(text, SchematicDetail::Connectivity);
    const auto points = lvs_schematics_from_json(text);
    ASSERT_EQ(read.has_value(), tree.has_value()) << (tree ? read.error() : tree.error());
    ASSERT_EQ(dropped.has_value(), tree.has_value());
    ASSERT_EQ(points.has_value(), tree.has_value());
    if (tree) {
        EXPECT_EQ(*read, *tree);
        EXPECT_EQ(connectivity(*dropped), connectivity(*tree));
        // The placements as points, the settings in their table, the rest as
        // the comparison reads it.
        LvsSchematics expected = lvs_schematics(connectivity(*tree, true));
        LvsSchematics got = *points;
        got.netlists = connectivity(std::move(got.netlists));
        EXPECT_EQ(settings_values(got), settings_values(expected));
        for (LvsSchematics* s : {&got, &expected}) s->settings = {};
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.placements.size(), tree->size());
    } else {
        EXPECT_EQ(read.error(), tree.error());
        EXPECT_EQ(dropped.error(), tree.error());
        EXPECT_EQ(points.error(), tree.error());
    }
}

std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

TEST(JsonNetlistReader, GdsfactoryShapeReadsDirectly) {
    const std::string text = R"({"top": {
        "instances": {"s": "straight",
                      "m": {"component": "mmi", "info": {"x": 1},
                            "settings": {"w": 1, "a": [1, -2, 3.5e300, null, true, "x", {"z": 1, "b": 2}], "w": 2}}},
        "placements": {"m": {"x": 1, "y": -2.5, "rotation": 90, "mirror": false, "x": 3, "dx": [2]},
                       "s": {"rotation": 0, "mirror": true, "rotation": "r", "x": 0}},
        "ports": {"o1": " m , o1 ", "o1": "s,o2"},
        "nets": [{"p1": "m,o2", "p2": "s,o1", "note": [1]}, ["s,o2", "m,o3"], ["s,o4"], []],
        "name": "top", "warnings": {"b": [1], "a": null}, "_extra": {"gone": 1}},
      "straight": {"instances": {}, "ports": {}, "nets": []},
      "top": {"instances": {"only": "x"}, "instances": {"again": {"component": "y", "virtual": true}}}})";
    auto direct = read_recursive_netlist_direct(text, SchematicDetail::Full);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, *through_tree(text));
    expect_same(text);
}

TEST(JsonNetlistReader, EveryOtherTextGivesTheTreeReadersResult) {
    const std::string cases[] = {
        // Shapes left to the tree reader.
        R"({"c": {"connections": {"a,o1": "b,o2"}}})",
        R"({"c": {"routes": {"r": {"links": {"a,o1": "b,o2"}}}}})",
        R"({"c": {"instances": {"a": {"component": 1, "component": "y"}}}})",
        // Instance rules.
        R"({"c": {"instances": {"a": {"component": "s", "array": {"columns": 2, "rows": 1, "column_pitch": 5}}}}})",
        R"({"c": {"instances": {"a": {"component": "s", "array": [3, 2, 1.5, -2], "array": {"rows": 4}}}}})",
        R"({"c": {"instances": {"a": {"component": "s", "array": {"columns": -1}}}}})",
        R"({"c": {"instances": {"a": {"component": "s", "array": "x"}}}})",
        R"({"c": {"instances": {"a": {"component": "s", "array": {"columns": 5000, "rows": 5000}}}}})",
        R"({"c": {"instances": {"a": {"component": "s", "array": {"column_pitch": 1e300}}}}})",
        R"({"c": {"instances": {"a": {"settings": {}}}}})",
        R"({"c": {"instances": {"a": {"component": 3}}}})",
        R"({"c": {"instances": {"a": {"component": "x", "component": "y"}}}})",
        R"({"c": {"instances": {"a": {"component": "x", "settings": [1]}}}})",
        R"({"c": {"instances": {"a": {"component": "x", "settings": 1, "settings": {"k": 1}}}}})",
        R"({"c": {"instances": {"a": {"component": "x", "virtual": true, "virtual": "no"}}}})",
        R"({"c": {"instances": {"a": {"component": "x", "virtual": [true]}}}})",
        R"({"c": {"instances": {"a": 5}}})",
        R"({"c": {"instances": {"a": "s", "a": "t", "b": "u"}}})",
        // Settings kept once per distinct value: equal values written
        // otherwise, escapes, nesting, an instance given again, an empty map.
        R"({"c": {"instances": {"a": {"component": "s", "settings": {"w": 1, "l": "M1"}},
                                "b": {"component": "s", "settings": {"l": "M1", "w": 1.0}},
                                "d": {"component": "s", "settings": {"w": 10e-1, "l": "M1"}},
                                "e": {"component": "s", "settings": {"l": "q"\
é", "n": [[1, {"z": null}], []]}},
                                "a": {"component": "s", "settings": {"w": 2}},
                                "f": {"component": "s", "settings": {}},
                                "g": {"component": "s", "settings": {"w": 1, "w": 2}}}},
                 "d": {"instances": {"x": {"component": "s", "settings": {"w": 2}}, "y": "s"}},
                 "c": {"instances": {"z": {"settings": {"k": true}, "component": "t"}}}})",
        R"({"c": {"instances": []}})",
        R"({"c": {"instances": null}})",
        // Nets.
        R"({"c": {"nets": [{"p1": "a,o1", "p1": "b,o1"}]}})",
        R"({"c": {"nets": [["a,o1", "b,o2", "c,o3"]]}})",
        R"({"c": {"nets": [["a,o1", 3]]}})",
        R"({"c": {"nets": [{"p1": "ao1"}]}})",
        R"({"c": {"nets": [{"p1": 1}]}})",
        R"({"c": {"nets": [{"p1": {"x": 1}}]}})",
        R"({"c": {"nets": ["a,o1"]}})",
        R"({"c": {"nets": {}}})",
        // Ports and placements.
        R"({"c": {"ports": {"o1": 5}}})",
        R"({"c": {"ports": {"o1": "nocomma"}}})",
        R"({"c": {"ports": []}})",
        R"({"c": {"placements": {"a": [1]}}})",
        R"({"c": {"placements": {"a": {"x": {"deep": [1, {"b": 1, "a": 2}]}}}}})",
        R"({"c": {"placements": 1}})",
        R"({"c": {"placements": {"a": {"rotation": 90, "mirror": true, "rotation": 0.0, "mirror": 1}}}})",
        R"({"c": {"placements": {"a": {"rotation": {"deg": 1}, "mirror": [true]}}}})",
        R"({"c": {"placements": {"a": {"x": 2, "x": [1], "y": "3", "mirror": true, "mirror": null, "z": 1},
                                 "b": {"x": -1, "y": 18446744073709551615, "rotation": -90}, "a": {"y": 4}},
                  "placements": {"b": {"x": 7, "mirror": true}}},
            "d": {"placements": {"e": {"x": 1}}}, "c": {"placements": {"f": {"y": 2}}}})",
        R"({"c": {"placements": {"a": {"x": )" + nested(110, "1") + "}}}}",
        // The map itself.
        R"({"c": 1})",
        R"({"c": {}, "d": [], "c": {"instances": {"a": "s"}}})",
        R"({"a\u00e9\n": {"instances": {"\u00e9": "s\u0000t"}}})",
        R"([])",
        R"("x")",
        R"({})",
        R"({"c": {"_extra": [1, {"x": 2}], "other": 1e400}})",
        // Numbers of every kind, at and past the edges of their types.
        R"({"c": {"instances": {"a": {"component": "s", "settings": {"n": [0e5, -0, -0.0, 1e400, -1e-400, 0.1,
            123456789012345678901234567890, -9223372036854775809, 18446744073709551615, 18446744073709551616,
            -9223372036854775808, 5e-324, 2.2250738585072011e-308]}}},
            "placements": {"a": {"x": 0e-7, "y": -0.0, "rotation": 0e3, "mirror": false}}}})",
        // Malformed texts.
        "",
        R"({"c": {"instances": {"a": "s",}}})",
        R"({"c": {}} x)",
        std::string("{\"c\": {}}\0 ", 11),
        std::string("{\"c\": {\"instances\": {\"a\": \"s\0\"}}}", 31),
        "{\"c\": {\"instances\": {\"a\": \"\xff\"}}}",
        R"({"c": {"instances": {"a": "s"})",
        // Nesting: within the tree reader's bound, past the direct reader's, and past both.
        R"({"c": {"instances": {"a": {"component": "s", "settings": {"k": )" + nested(110, "1") + "}}}}}",
        R"({"c": {"instances": {"a": {"component": "s", "info": )" + nested(110, "1") + "}}}}",
        R"({"c": {"instances": {"a": {"component": "s", "settings": {"k": )" + nested(130, "1") + "}}}}}",
        R"({"c": {"instances": {"a": {"component": "s", "info": )" + nested(130, "1") + "}}}}",
        R"({"c": {"other": )" + nested(130, "1") + "}}",
    };
    for (const std::string& text : cases) expect_same(text);
}

// Texts at the edges of the JSON grammar: the quick reader takes what it can
// read with certainty and leaves the rest to RapidJSON, with the same result.
TEST(JsonNetlistReader, GrammarEdgesReadAlike) {
    auto wrap = [](const std::string& value) {
        return "{\"c\": {\"instances\": {\"a\": {\"component\": \"s\", \"settings\": {\"k\": " + value + "}}}}}";
    };
    // Values the quick reader takes itself.
    const std::string taken[] = {
        R"("\"\\\/\b\f\n\r\t")", R"("a\u0041\u00e9\u20ac\u0000z")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
        "\"x\\\"\xc3\xa9\"", R"("")", "0", "-0", "0.5", "-12.5e-3", "1E+2", "1e308", "1e-999", "[]", "{}",
        "[ 1 ,\t2 ,\r\n3 ]", "true", "false", "null", std::string(300, '7'),
        "\n" + std::string(40, ' ') + "1" + std::string(17, ' '),
    };
    for (const std::string& value : taken) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(read_recursive_netlist_direct(wrap(value), SchematicDetail::Full).has_value());
        expect_same(wrap(value));
    }
    // Values it leaves to RapidJSON: faults, surrogate escapes, and numbers
    // that may be out of range.
    const std::string left[] = {
        R"("\ud83d\ude00")", R"("\ud83d")", R"("\ude00")", R"("\u12")", R"("\u12g4")", R"("\x")", "\"\\",
        "\"a\tb\"", "\"a\nb\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"\x80\"",
        "\"\xc3\xa9\\n\xff\"", "01", "1.", ".5", "-", "+1", "1e", "1e+", "1e309", "1E400", "-1e309",
        std::string(301, '7'), std::string(400, '7') + ".5", "0x1", "1.5.2", "tru", "nul", "falsey", "NaN", "Infinity",
        "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\": 1,}", "{1: 2}", "[", "]", "'x'",
    };
    for (const std::string& value : left) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(read_recursive_netlist_direct(wrap(value), SchematicDetail::Full).has_value());
        expect_same(wrap(value));
    }
    // Around the document.
    for (const std::string& text : {std::string(" \t\r\n") + wrap("1") + " \n ", wrap("1") + "\n" + wrap("1"),
                                    "\xEF\xBB\xBF" + wrap("1"), std::string("   "), wrap("1").substr(0, 30)}) {
        expect_same(text);
    }
}

// Strings and blanks are read many bytes at a time: runs on both sides of
// sixteen bytes, the byte that ends one at every place in it, and a text cut
// anywhere.
TEST(JsonNetlistReader, RunsOfEveryLengthReadAlike) {
    auto wrap = [](const std::string& value) {
        return "{\"c\": {\"instances\": {\"a\": {\"component\": \"s\", \"settings\": {\"k\": " + value + "}}}}}";
    };
    const std::string stops[] = {"\\\"", "\\n", "\t", "\x01", "\xc3\xa9", "\xff", "\x7f", " "};
    const std::string blanks = " \n \t  \r\n";
    for (size_t n = 0; n <= 36; ++n) {
        for (const std::string& stop : stops) {
            for (size_t at = 0; at <= n; ++at) {
                const std::string run = std::string(at, 'a') + stop + std::string(n - at, 'b');
                expect_same(wrap("\"" + run + "\""));
                expect_same(R"({"c": {"instances": {")" + run + R"(": "s"}, "nets": [[")" + run +
                            R"(,o1", "x,o2"]]}})");
            }
        }
        std::string space;
        for (size_t k = 0; k < n; ++k) space += blanks[k % blanks.size()];
        expect_same(wrap("[" + space + "1" + space + "," + space + "\"x\"" + space + "]" + space));
        expect_same(wrap(space + "x"));
    }
    const std::string text = wrap("\"" + std::string(40, 'x') + "\"" + std::string(40, ' '));
    for (size_t k = 0; k <= text.size(); ++k) expect_same(text.substr(0, k));
}

TEST(JsonNetlistReader, FixtureSchematicsReadAlike) {
    size_t direct = 0, files = 0, schematics = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZARVO_TEST_DATA)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        SCOPED_TRACE(entry.path().string());
        expect_same(text);
        ++files;
        if (entry.path().string().ends_with(".netlist.json")) {
            ++schematics;
            direct += read_recursive_netlist_direct(text, SchematicDetail::Full).has_value();
        }
    }
    EXPECT_GT(files, 10u);
    // The gdsfactory schematics take the direct way.
    EXPECT_EQ(direct, schematics);
}

TEST(JsonNetlistReader, PlacementPointsAreFoundByName) {
    // Many instances, so that names share buckets and are moved along.
    std::string many_instances, many_placements;
    for (int k = 0; k < 300; ++k) {
        const std::string name = "\"i" + std::to_string(k) + "\"";
        many_instances += (k ? ", " : "") + name + ": \"s\"";
        many_placements += (k ? ", " : "") + name + ": {\"x\": " + std::to_string(k) + "}";
    }
    const std::string cases[] = {
        // In the instances' order, as gdsfactory writes them.
        R"({"c": {"instances": {)" + many_instances + R"(}, "placements": {)" + many_placements + "}}}",
        R"({"c": {"instances": {"a": "s", "b": "s"}, "placements": {"a": {"x": 1}, "b": {"y": 2}}}})",
        // An instance given twice keeps its first place.
        R"({"c": {"instances": {"a": "s", "b": "s", "a": "t"}, "placements": {"a": {"x": 1}, "b": {"y": 2}}}})",
        // Other orders, fewer or more placements than instances, a name twice.
        R"({"c": {"instances": {"a": "s", "b": "s"}, "placements": {"b": {"x": 1}, "a": {"y": 2}}}})",
        R"({"c": {"instances": {"a": "s", "b": "s"}, "placements": {"a": {"x": 1}}}})",
        R"({"c": {"instances": {"a": "s"}, "placements": {"a": {"x": 1}, "b": {"y": 2}}}})",
        R"({"c": {"instances": {"a": "s", "b": "s"}, "placements": {"a": {"x": 1}, "a": {"x": 3}}}})",
        // Placements before the instances, and instances given again after them.
        R"({"c": {"placements": {"a": {"x": 1}}, "instances": {"a": "s"}}})",
        R"({"c": {"instances": {"a": "s"}, "placements": {"a": {"x": 1}}, "instances": {"b": "s", "a": "s"}}})",
        R"({"c": {"instances": {"a": "s"}, "placements": {"a": {"x": 1}}, "placements": {"a": {"x": 2}}}})",
    };
    for (const std::string& text : cases) {
        expect_same(text);
        SCOPED_TRACE(text.substr(0, 200));
        const auto read = lvs_schematics_from_json(text);
        ASSERT_TRUE(read.has_value());
        for (const PlacementPoints& points : read->placements) {
            for (size_t k = 0; k < points.size(); ++k) {
                const auto found = points.find(points.nth(k)->first);
                ASSERT_NE(found, points.end());
                EXPECT_EQ(found - points.begin(), static_cast<std::ptrdiff_t>(k));
            }
            EXPECT_EQ(points.find("absent"), points.end());
            EXPECT_EQ(points.find("i300"), points.end());
            // Still a map: a new name is added, a known one replaced.
            PlacementPoints grown = points;
            for (int k = 0; k < 400; ++k) grown.insert_or_assign("n" + std::to_string(k), PlacementPoint{});
            for (const auto& [name, point] : points) EXPECT_EQ(grown.at(name), point);
            EXPECT_EQ(grown.size(), points.size() + 400);
        }
    }
}

TEST(JsonNetlistReader, LvsSchematicsKeepEachDistinctSettingsOnce) {
    // Two compasses at one point differ only in their settings; the LVS run
    // keeps those apart from the records, each distinct text once.
    const std::string text = R"({"via": {"instances": {
        "compass": {"component": "compass", "settings": {"layer": "M1", "size": [11, 11]}},
        "compass2": {"component": "compass", "settings": {"size": [11.0, 11], "layer": "SLAB90"}},
        "via": {"component": "via", "settings": {}},
        "compass3": {"component": "compass", "settings": {"layer": "M1", "size": [11, 11]}},
        "pad": "pad"}},
      "other": {"instances": {"c": {"component": "compass", "settings": {"size": [11.0, 11], "layer": "SLAB90"}}}},
      "empties": {"instances": {"e": {"component": "pad", "settings": {"size": [], "ports": {}, "layer": "MTOP"}}}}})";
    auto read = lvs_schematics_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->settings_of, (std::vector<std::vector<uint32_t>>{{0, 1, kNoSettings, 0, kNoSettings}, {1}, {2}}));
    ASSERT_EQ(read->settings.size(), 3u);
    auto layer = [&](size_t k) { return *find_member(*settings_value(read->settings[k])->as_object(), "layer")->as_string(); };
    EXPECT_EQ(layer(0), "M1");
    EXPECT_EQ(layer(1), "SLAB90");
    EXPECT_EQ(layer(2), "MTOP");  // read back past an empty list and an empty map
    for (const auto& [name, netlist] : read->netlists)
        for (const auto& [instance, record] : netlist.instances) EXPECT_TRUE(record.settings.empty()) << instance;
    // The tree reader's records give the same table.
    const LvsSchematics tree = lvs_schematics(*through_tree(text));
    EXPECT_EQ(tree.settings_of, read->settings_of);
    EXPECT_EQ(settings_values(tree), settings_values(*read));
    EXPECT_FALSE(settings_value("[1]").has_value());
    EXPECT_FALSE(settings_value("{").has_value());
}

TEST(SettingsTexts, EachDistinctTextOnceInOrder) {
    SettingsTexts t;
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.intern(R"({"a":1})"), 0u);
    EXPECT_EQ(t.intern(R"({"b":2})"), 1u);
    EXPECT_EQ(t.intern(R"({"a":1})"), 0u);
    EXPECT_EQ(t.intern(""), 2u);
    EXPECT_EQ(t.intern(R"({"a":1.0})"), 3u);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], R"({"a":1})");
    EXPECT_EQ(t[1], R"({"b":2})");
    EXPECT_EQ(t[2], "");
    EXPECT_EQ(t[3], R"({"a":1.0})");
    EXPECT_EQ(t, (SettingsTexts{R"({"a":1})", R"({"b":2})", "", R"({"a":1.0})"}));
    EXPECT_NE(t, (SettingsTexts{R"({"a":1})"}));
}
