/*
 * Tests how schematic files become netlist maps. is_single_netlist decides from the first content
 * line whether a YAML text is one netlist or a map of named netlists. component_name_from_path
 * derives the name a single netlist is stored under. load_schematic_specs merges files in order,
 * with a later netlist of the same name replacing the earlier one in its original place.
 * load_lvs_schematics reads the same files into the form the LVS run keeps, and each kind of
 * failure is checked to end the load with a message naming the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netlist/json_netlist_reader.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/schematic_loading.hpp"

using namespace zarvo::netlist;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, named after the random seed and the test name, and
// removes it in TearDown.
class SchematicFiles : public ::testing::Test {
   protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zarvo_schematics_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears any leftovers from an earlier run with the same seed and test name before
        // creating the directory.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode writes the bytes exactly, so \r\n endings, byte-order marks and invalid UTF-8
    // reach the loader unchanged.
    fs::path file(const std::string& name, std::string_view text) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

// Lists names in the map's iteration order. The expectations below show that this is the order
// names were first inserted.
std::vector<std::string> keys(const RecursiveNetlist& m) {
    std::vector<std::string> out;
    for (const auto& [name, netlist] : m) out.push_back(name);
    return out;
}

using Texts = std::vector<std::string>;

// Comment, blank and whitespace-only lines come before the first key, so single-netlist detection
// has to skip them.
const char* const kOne = "# a comment\n\n  \ninstances:\n  s: straight\n";

}  // namespace

// The first line that is not blank or a comment must begin, after white space, with a lower-case
// netlist key followed directly by ':'. A space before the colon, other keys, YAML document
// markers and directives, JSON braces, or no content at all make it a map.
TEST(IsSingleNetlist, FirstContentLineDecides) {
    struct Case {
        const char* text;
        bool single;
    };
    const Case cases[] = {
        {"instances:\n", true},
        {"\r\n# comment\r\n\r\nnets: []\r\n", true},
        {"  placements:", true},
        {"\xe3\x80\x80ports: {}\n", true},  // an ideographic space is white space
        {"routes:x\n", true},
        {"instances :\n", false},
        {"name: chip\ninstances:\n", false},
        {"---\ninstances:\n", false},
        {"%YAML 1.2\n---\ninstances:\n", false},
        {"{\"instances\": {}}", false},
        {"\xef\xbb\xbfinstances:\n", true},  // a byte-order mark is read as if absent
        {"Instances:\n", false},
        {"", false},
        {"# only\n\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_single_netlist(c.text), c.single) << c.text;
}

// Only a lower-case ".pic.yml" or ".pic.yaml" suffix gives a name. A trailing "/" or "/." is
// ignored, and ".pic.yml" alone gives the empty name. Paths ending in "..", the root, the empty
// path and invalid UTF-8 give none.
TEST(ComponentNameFromPath, Suffixes) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"lib/chip.pic.yml", "chip"},
        {"chip.pic.yaml", "chip"},
        {"chip.yml", std::nullopt},
        {"chip.PIC.YML", std::nullopt},
        {".pic.yml", ""},
        {"dir/x.pic.yml/", "x"},
        {"dir/x.pic.yml/.", "x"},
        {"dir/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"bad\xff.pic.yml", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(component_name_from_path(c.path), c.name) << c.path;
}

// A spec's own name wins, even when empty. Otherwise component_name_from_path is used, or else the
// file stem: "chip.pic.json" drops only ".json" and becomes "chip.pic".
TEST_F(SchematicFiles, NamesOfSingleNetlistFiles) {
    struct Case {
        const char* file;
        std::optional<std::string> spec_name;
        const char* stored_as;
    };
    const Case cases[] = {
        {"chip.pic.yml", std::nullopt, "chip"},
        {"chip.pic.yaml", std::nullopt, "chip"},
        {"chip.yml", std::nullopt, "chip"},
        {"chip.pic.json", std::nullopt, "chip.pic"},
        {"chip.PIC.YML", std::nullopt, "chip.PIC"},
        {".pic.yml", std::nullopt, ""},
        {".hidden", std::nullopt, ".hidden"},
        {"noext", std::nullopt, "noext"},
        {"x.pic.yml", std::string("ring"), "ring"},
        {"y.pic.yml", std::string(""), ""},
    };
    for (const auto& c : cases) {
        // Each file holds kOne, so whatever name it is stored under, the netlist has instance s of
        // straight.
        auto m = load_schematic_specs(std::vector<SchematicSpec>{{c.spec_name, file(c.file, kOne)}});
        ASSERT_TRUE(m.has_value()) << c.file << ": " << m.error().to_string();
        EXPECT_EQ(keys(*m), Texts{c.stored_as}) << c.file;
        EXPECT_EQ(m->begin()->second.instances.at("s").component, "straight");
    }
}

TEST_F(SchematicFiles, MergesFilesInOrderWithTheLastNetlistWinning) {
    // a.pic.yml begins with "instances", so it is a single netlist stored as "a".
    fs::path a = file("a.pic.yml", "instances: {x: first}\n");
    // lib.yml begins with "sub", so it is read as a map. Its "a" replaces the earlier netlist, and
    // "z:" with no value becomes an empty netlist.
    fs::path map = file("lib.yml", "sub: {instances: {y: s}}\na: {instances: {x: second}}\nz:\n");
    fs::path json = file("more.json", R"({"j": {"instances": {"k": "s"}}})");
    // The spec name "ignored" has no effect, because a map file names its own netlists.
    std::vector<SchematicSpec> specs{{std::nullopt, a}, {std::string("ignored"), map}, {std::nullopt, json}};
    auto m = load_schematic_specs(specs);
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    // "a" stays first although its netlist came from the second file. Names keep the place where
    // they first appeared.
    EXPECT_EQ(keys(*m), (Texts{"a", "sub", "z", "j"}));
    EXPECT_EQ(m->at("a").instances.at("x").component, "second");
    EXPECT_EQ(m->at("z"), GfNetlist{});
    // No specs gives an empty map, not an error.
    EXPECT_TRUE(load_schematic_specs({})->empty());
}

// What the LVS run reads of a netlist's instances: each one's settings, as
// values (a text may write its members in either order).
std::vector<std::vector<std::optional<JsonValue>>> settings_values(const LvsSchematics& s) {
    std::vector<std::vector<std::optional<JsonValue>>> out;
    for (const auto& of : s.settings_of) {
        auto& values = out.emplace_back();
        for (uint32_t id : of) values.push_back(id == kNoSettings ? std::nullopt : settings_value(s.settings[id]));
    }
    return out;
}

// For each file form (plain, upper-case ".JSON" with a byte-order mark, and leading white space),
// both loaders must equal the direct JSON reader run on the same text.
TEST_F(SchematicFiles, JsonFilesReadAsTheirText) {
    // A JSON file holds what Python hands over as text: it is read by the
    // same reader, into the same records, whichever form the run keeps.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string chip =
        R"({"chip": {"instances": {"a": {"component": "mmi", "settings": {"w": 1.5, "n": [1, 2]}},)"
        R"( "b": {"component": "straight", "settings": {"length": 10}}},)"
        R"( "placements": {"a": {"x": 1, "y": 2, "rotation": 90}, "b": {"x": 5, "y": 0, "mirror": true}},)"
        R"( "nets": [{"p1": "a,o2", "p2": "b,o1"}], "ports": {"in": "a,o1"}},)"
        R"( "sub": {"instances": {"c": {"component": "bend", "settings": {"w": 1.5, "n": [1, 2]}}}}})";
    const std::string again = R"({"sub": {"instances": {"d": {"component": "pad", "settings": {"size": 3}}}}})";
    const struct {
        const char* name;
        std::string text;
    } files[] = {{"chip.json", chip}, {"marked.JSON", bom + again}, {"spaced.json", "\n  " + chip}};
    for (const auto& f : files) {
        const std::vector<SchematicSpec> one{{std::string("ignored"), file(f.name, f.text)}};
        // The byte-order mark is cut before calling the reader directly, because the loader reads
        // the file as if the mark were absent.
        const std::string_view text = std::string_view(f.text).substr(f.text.starts_with(bom) ? bom.size() : 0);
        auto full = load_schematic_specs(one);
        ASSERT_TRUE(full.has_value()) << f.name << ": " << full.error().to_string();
        EXPECT_EQ(*full, *recursive_netlist_from_json(text)) << f.name;
        auto run = load_lvs_schematics(one);
        ASSERT_TRUE(run.has_value()) << f.name << ": " << run.error().to_string();
        EXPECT_EQ(*run, *lvs_schematics_from_json(text)) << f.name;
    }
    // Several files merge as the records do: a name met again keeps its
    // place and takes the later netlist, its placements and its settings.
    const std::vector<SchematicSpec> specs{{std::nullopt, dir / "chip.json"},
                                           {std::nullopt, file("top.pic.yml", "instances: {t: {component: sub}}\n")},
                                           {std::nullopt, dir / "marked.JSON"}};
    auto merged = load_lvs_schematics(specs);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    // The expected value converts the merged full map into LVS records. Loading straight into the
    // records must agree with it.
    const LvsSchematics expected = lvs_schematics(*load_schematic_specs(specs));
    EXPECT_EQ(merged->netlists, expected.netlists);
    EXPECT_EQ(merged->placements, expected.placements);
    EXPECT_EQ(settings_values(*merged), settings_values(expected));
    EXPECT_EQ(keys(merged->netlists), (Texts{"chip", "sub", "top"}));
    // settings_of[1] belongs to sub, now from marked.JSON. Its one instance d stores its settings
    // as compact JSON text.
    EXPECT_EQ(merged->settings[merged->settings_of[1].at(0)], R"({"size":3})");
    // The reader's own message, after the file's name.
    auto bad = load_lvs_schematics(std::vector<SchematicSpec>{{std::nullopt, file("bad.json", "{\"a\": {},}")}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "Parse error: " + (dir / "bad.json").native() + ": " +
                                           recursive_netlist_from_json("{\"a\": {},}").error());
}

TEST_F(SchematicFiles, ByteOrderMarkIsReadAsIfAbsent) {
    const std::string bom = "\xEF\xBB\xBF";
    // A single netlist, a map of netlists, and a netlist long enough that the
    // mark once broke the parse further down.
    std::string longer = "instances:\n";
    for (int i = 0; i < 30; ++i) longer += "  s" + std::to_string(i) + ":\n    component: straight\n";
    longer += "connections:\n  s0,o2: s1,o1\n";
    fs::path single = file("single.pic.yml", bom + "instances: {a: {component: straight}}\n");
    fs::path map = file("map.yml", bom + "top: {instances: {b: bend}}\n");
    fs::path big = file("big.pic.yml", bom + longer);
    auto m = load_schematic_specs(std::vector<SchematicSpec>{{std::nullopt, single}, {std::nullopt, map},
                                                             {std::nullopt, big}});
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    // The three files are, in order, a single netlist, a map and a single netlist, each read as if
    // the mark were absent.
    EXPECT_EQ(keys(*m), (Texts{"single", "top", "big"}));
    EXPECT_EQ(m->at("single").instances.at("a").component, "straight");
    EXPECT_EQ(m->at("top").instances.at("b").component, "bend");
    EXPECT_EQ(m->at("big").instances.size(), 30u);
    EXPECT_EQ(m->at("big").connections.size(), 1u);
    // The mark is also skipped when deciding single versus map.
    EXPECT_TRUE(is_single_netlist(bom + "# comment\nports: {}\n"));
    // Only at the very start: elsewhere it is a character like any other.
    auto inner = load_schematic_specs(std::vector<SchematicSpec>{{std::nullopt, file("x.pic.yml", "instances:\n  " + bom + "a: s\n")}});
    ASSERT_TRUE(inner.has_value()) << inner.error().to_string();
    EXPECT_TRUE(inner->at("x").instances.contains(bom + "a"));
}

TEST_F(SchematicFiles, FirstFailureEndsTheCall) {
    fs::path good = file("good.pic.yml", kOne);
    struct Case {
        const char* name;
        fs::path path;
        // Text before '|' is the error kind's prefix, and text after it begins the message proper.
        // The path of the failing file goes between the two.
        const char* error;  // after the kind's prefix and the file named, the message starts with this
    };
    // The cases cover missing files, a directory, non-UTF-8 bytes, empty or comment-only text, two
    // YAML documents, bad instance data, a map of non-netlists, and the flat form of one netlist
    // read as a map.
    const Case cases[] = {
        {"missing", dir / "missing.pic.yml", "IO error: |No such file or directory"},
        {"directory", dir, "IO error: |Is a directory"},
        {"not UTF-8", file("latin1.pic.yml", "instances: {s: stra\xdf" "e}\n"),
         "IO error: |not UTF-8 text (a schematic is a YAML or JSON netlist; is it a layout?)"},
        {"empty", file("empty.pic.yml", ""), "Parse error: |EOF while parsing a value"},
        {"comments only", file("comments.pic.yml", "# nothing\n\n"), "Parse error: |EOF while parsing a value"},
        {"two documents", file("two.pic.yml", "a: {}\n---\nb: {}\n"), "Parse error: |more than one document"},
        {"bad netlist", file("bad.pic.yml", "instances: {s: 12}\n"),
         "Parse error: |Invalid data format for Instance at line 1"},
        {"map of non-netlists", file("values.pic.yml", "chip: 1\n"),
         "Parse error: |invalid type: integer `1`, expected Could not deserialize netlist"},
        // One netlist whose first key is not a netlist's is read as a map of
        // netlists named "name", "instances", ...: that is said.
        {"one netlist, name first", file("named.pic.yml", "name: chip\ninstances: {}\n"),
         "Parse error: |this is the flat form of one netlist (keys instances), as gdsfactory's get_netlist() "
         "returns it, read as a map of named netlists: a file of one netlist begins with one of its keys"},
        {"flat JSON", file("flat.json", "{\"instances\": {}, \"placements\": {}, \"ports\": {}}"),
         "Parse error: |this is the flat form of one netlist (keys instances, placements, ports)"},
        {"flat JSON with nets",
         file("nets.json", "{\"instances\": {}, \"nets\": [{\"p1\": \"a,o1\", \"p2\": \"b,o1\"}]}"),
         "Parse error: |this is the flat form of one netlist (keys instances, nets)"},
        {"hierarchy with a cycle is still loaded", file("cyc.pic.yml", "A: {instances: {a: A}}\n"), nullptr},
    };
    for (const auto& c : cases) {
        // Two good files load first, so a matching message must name the third file, the one that
        // failed.
        auto m = load_schematic_specs(std::vector<SchematicSpec>{{std::nullopt, good}, {std::nullopt, good}, {std::nullopt, c.path}});
        // A null error means the load must succeed: a netlist whose instance uses its own
        // component is still loaded.
        if (!c.error) {
            EXPECT_TRUE(m.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(m.has_value()) << c.name;
        // Of three files, the message names the one that failed.
        const std::string_view error(c.error);
        const size_t bar = error.find('|');
        const std::string kind(error.substr(0, bar));
        // IO errors put "cannot read " before the path; parse errors put the path straight after
        // the kind.
        const std::string named = kind + (kind == "IO error: " ? "cannot read " : "") + c.path.native() + ": " +
                                  std::string(error.substr(bar + 1));
        EXPECT_TRUE(m.error().to_string().starts_with(named)) << c.name << ": " << m.error().to_string();
    }
    // A single missing file keeps the underlying system error as the cause, with code
    // no_such_file_or_directory.
    auto io = load_schematic_specs(std::vector<SchematicSpec>{{std::nullopt, dir / "missing.pic.yml"}});
    ASSERT_FALSE(io.has_value());
    ASSERT_NE(io.error().cause(), nullptr);
    EXPECT_EQ(io.error().cause()->code, std::errc::no_such_file_or_directory);
}
