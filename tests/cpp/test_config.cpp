/*
 * Tests reading zarvo settings from TOML text and finding the configuration file that applies to a
 * directory. read_zarvo_toml reads six top-level settings, and read_pyproject_toml reads only the
 * [tool.zarvo] table. Both give an error naming the line for an unknown key, with a suggestion
 * when it resembles a setting, or for a value of the wrong form. find_config_from walks up from a
 * directory and takes the nearest zarvo.toml, or pyproject.toml holding [tool.zarvo], whole. It
 * adds warnings for what it passes over and fails rather than falling back when the file it finds
 * cannot be used. TempTree gives each test a fresh directory tree to write such files into.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/zarvo_config.hpp"

using namespace zarvo::config;
using zarvo::shorts::LayerPair;
using zarvo::shorts::LayerSpec;
namespace fs = std::filesystem;

namespace {

// Creates root/a/b under the temp directory, named from the random seed and test name so tests do
// not share a tree. A leftover tree of that name is removed first, and the whole tree is removed
// on destruction.
struct TempTree {
    fs::path root;
    TempTree() {
        root = fs::temp_directory_path() /
               ("zarvo_config_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "a" / "b");
    }
    ~TempTree() { fs::remove_all(root); }
    void write(const fs::path& rel, const std::string& text) const {
        // Binary mode writes the bytes as given, with no newline translation.
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

}  // namespace

TEST(Config, ReadsTheSixSettings) {
    auto c = read_zarvo_toml(R"(
tolerance = 5
top-cell = "chip"
short-layers = [[1, 0], [65535, 65535]]
connected-layers = [[[1, 0], [2, 0]]]
equivalent-ports = { pad = ["e1", "e2"], mmi = [] }
use-pins = false
)");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->tolerance, 5);
    EXPECT_EQ(c->top_cell, "chip");
    EXPECT_EQ(c->short_layers, (std::vector<LayerSpec>{{1, 0}, {65535, 65535}}));
    EXPECT_EQ(c->connected_layers, (std::vector<LayerPair>{{{1, 0}, {2, 0}}}));
    ASSERT_TRUE(c->equivalent_ports.has_value());
    // Port groups are kept in file order, which the first-key check relies on, and an empty port
    // list is accepted.
    const auto& groups = std::get<PortGroupTable>(*c->equivalent_ports);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->first, "pad");  // file order
    EXPECT_EQ(groups.at("pad"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(groups.at("mmi").empty());
    EXPECT_EQ(c->use_pins, false);
    // The string "auto" becomes AutoLiteral, empty text gives the default ZarvoConfig, and a
    // tolerance of 0 is allowed.
    EXPECT_EQ(std::get<AutoLiteral>(*read_zarvo_toml("equivalent-ports = \"auto\"")->equivalent_ports),
              AutoLiteral{});
    EXPECT_EQ(*read_zarvo_toml(""), ZarvoConfig{});
    EXPECT_EQ(read_zarvo_toml("tolerance = 0")->tolerance, 0);
}

TEST(Config, AnUnknownKeyIsAnErrorNamingTheSettingItResembles) {
    // A misspelt setting must not pass for one left out: each row's text is
    // refused with the message given, naming its line.
    struct Case {
        const char* text;
        const char* message;
    };
    // Messages without a suggestion end with this list of all settings; each row's check picks
    // between the two by whether its expected message ends with ")".
    const char* all = "; the settings are tolerance, top-cell, short-layers, connected-layers, equivalent-ports, "
                      "use-pins";
    // Suggestions cover letter case, underscores for hyphens, a dropped hyphen or "s", a
    // misspelling and a suffix. A [tool.zarvo] header in zarvo.toml gets its own hint.
    const Case cases[] = {
        {"top_cell = \"x\"", "line 1: unknown key 'top_cell' (did you mean 'top-cell'?)"},
        {"tolerance = 1\nShort-Layers = [[1, 0]]", "line 2: unknown key 'Short-Layers' (did you mean 'short-layers'?)"},
        {"short_layers = [[1, 0]]", "line 1: unknown key 'short_layers' (did you mean 'short-layers'?)"},
        {"short_layer = [[1, 0]]", "line 1: unknown key 'short_layer' (did you mean 'short-layers'?)"},
        {"Tolerance = 3", "line 1: unknown key 'Tolerance' (did you mean 'tolerance'?)"},
        {"tolerance_nm = 2", "line 1: unknown key 'tolerance_nm' (did you mean 'tolerance'?)"},
        {"tolerence = 2", "line 1: unknown key 'tolerence' (did you mean 'tolerance'?)"},
        {"shortlayers = [[1, 0]]", "line 1: unknown key 'shortlayers' (did you mean 'short-layers'?)"},
        {"connected-layer = []", "line 1: unknown key 'connected-layer' (did you mean 'connected-layers'?)"},
        {"usepins = false", "line 1: unknown key 'usepins' (did you mean 'use-pins'?)"},
        {"zebra = 1", "line 1: unknown key 'zebra'"},
        {"\xc3\xa9t\xc3\xa9 = 1", "line 1: unknown key '\xc3\xa9t\xc3\xa9'"},
        {"[tool.zarvo]\ntolerance = 5\n",
         "line 1: unknown key 'tool' (zarvo.toml holds the settings at its top level, without a [tool.zarvo] header)"},
    };
    for (const Case& c : cases) {
        auto r = read_zarvo_toml(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        const bool resembles = std::string_view(c.message).ends_with(")");
        EXPECT_EQ(r.error(), resembles ? std::string(c.message) : c.message + std::string(all)) << c.text;
    }
    // In pyproject.toml only [tool.zarvo] is ours; other tables are not looked at.
    auto p = read_pyproject_toml("[project]\nname = \"x\"\n[tool.black]\nline-length = 1\n"
                                 "[tool.zarvo]\nuse_pins = false\n");
    ASSERT_FALSE(p.has_value());
    // The line number counts from the top of pyproject.toml, not from the table, and the message
    // says the key was in [tool.zarvo].
    EXPECT_EQ(p.error(), "line 6: unknown key 'use_pins' in [tool.zarvo] (did you mean 'use-pins'?)");
    // A table named so in another letter case is not read, and is named.
    auto q = read_pyproject_toml("[tool.Zarvo]\ntolerance = 5\n[tool.black]\nx = 1\n");
    ASSERT_TRUE(q.has_value()) << q.error();
    // The miscased table is returned by name with no settings, so the caller can warn about it.
    EXPECT_EQ(*q, (PyprojectText{std::nullopt, {"tool.Zarvo"}}));
}

TEST(Config, AWrongValueNamesTheKeyTheLineAndTheFormExpected) {
    // Each row: the text, then words the message holds.
    struct Case {
        const char* text;
        std::vector<const char*> words;
    };
    // Shared fragments for rows that expect the same message.
    const char* layers = "must be an array of [layer, datatype] arrays of whole numbers from 0 to 65535";
    const char* pairs = "'connected-layers' must be an array of layer pairs";
    const char* groups = "'equivalent-ports' must be \"auto\" or a table of component = [port names]";
    // Wrong values are echoed as written, such as "got 1.5". Broken syntax and duplicate keys are
    // reported as not valid TOML with a line and column, and text that is not UTF-8 gets a message
    // of its own.
    const Case cases[] = {
        {"short-layers = [[1, 0]]\ntolerance = 1.5", {"line 2: 'tolerance' must be a whole number of nanometres, "
                                                      "0 or more", "got 1.5"}},
        {"tolerance = \"5\"", {"'tolerance'", "got \"5\""}},
        {"tolerance = -5", {"'tolerance'", "0 or more", "got -5"}},
        {"use-pins = \"no\"", {"line 1: 'use-pins' must be true or false; got \"no\""}},
        {"use-pins = 1", {"'use-pins' must be true or false; got 1"}},
        {"top-cell = 3", {"'top-cell' must be a string", "got 3"}},
        {"short-layers = [1, 0]", {layers, "got [1, 0]"}},
        {"short-layers = [[1]]", {layers, "got [[1]]"}},
        {"short-layers = [[1, 0, 7]]", {layers, "got [[1, 0, 7]]"}},
        {"short-layers = [[1, 0, \"x\"]]", {layers}},
        {"short-layers = [[1, 2147483648]]", {layers}},
        {"short-layers = [[65536, 0]]", {layers, "got [[65536, 0]]"}},
        {"short-layers = [[-1, 0]]", {layers}},
        {"short-layers = [[1, 0], [2, 0]]\nconnected-layers = [[1, 0], [2, 0]]", {"line 2: ", pairs}},
        {"connected-layers = [[[-1, 0], [70000, 0]]]", {pairs, "got [[[-1, 0], [70000, 0]]]"}},
        {"connected-layers = [[[1, 0], [2, 0], [3, 0]]]", {pairs, "got [[[1, 0], [2, 0], [3, 0]]]"}},
        {"connected-layers = [[[1, 0], [2, 0, 1]]]", {pairs}},
        {"equivalent-ports = \"automatic\"", {groups, "got \"automatic\""}},
        {"equivalent-ports = \"AUTO\"", {groups}},
        {"equivalent-ports = 3", {groups}},
        {"equivalent-ports = { pad = \"e1\" }", {"'equivalent-ports.pad' must be an array of port names"}},
        {"equivalent-ports = { pad = [1] }", {"'equivalent-ports.pad' must be an array of port names"}},
        {"tolerance = ", {"line 1, column", "not valid TOML"}},
        {"short-layers = [[1, 0]\n", {"not valid TOML"}},
        {"a = 1\na = 2", {"line 2", "not valid TOML"}},
        {"top-cell = \"\xff\"", {"not valid UTF-8 text"}},
    };
    for (const Case& c : cases) {
        auto r = read_zarvo_toml(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        for (const char* w : c.words) EXPECT_NE(r.error().find(w), std::string::npos) << c.text << "\n" << r.error();
    }
    struct PyprojectCase {
        const char* text;
        const char* words;
    };
    // In pyproject.toml both tool and tool.zarvo must be tables, and errors inside the table give
    // their line within the whole file.
    const PyprojectCase pyproject[] = {
        {"tool = 1", "line 1: 'tool' must be a table; got 1"},
        {"[tool]\nzarvo = 1", "line 2: 'tool.zarvo' must be a table; got 1"},
        {"[tool.zarvo]\ntolerance = \"x\"", "line 2: 'tolerance'"},
        {"[tool.zarvo]\nuse-pins = \"no\"", "'use-pins' must be true or false"},
        {"[tool.zarvo\n", "not valid TOML"},
    };
    for (const PyprojectCase& c : pyproject) {
        auto r = read_pyproject_toml(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_NE(r.error().find(c.words), std::string::npos) << c.text << "\n" << r.error();
    }
    // A pyproject without [tool.zarvo] gives an empty PyprojectText, not an error.
    auto none = read_pyproject_toml("[project]\nname = \"x\"\n[tool.black]\nline-length = 1\n");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, PyprojectText{});
}

TEST(Config, AcceptsTomlOnePointOneAdditions) {
    // A trailing comma and line breaks inside an inline table and the \x escape are TOML 1.1
    // forms; "\x41" gives "A".
    auto c = read_zarvo_toml("equivalent-ports = {\n  pad = [\"e1\", \"e2\"],\n}\ntop-cell = \"\\x41\"\n");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->top_cell, "A");
}

TEST(Config, TextsTheTomlReaderOnceMishandled) {
    // toml++ 3.3.0 reached code marked unreachable testing these for white
    // space (U+0294 alone, two bytes, is the smallest such file), and broke
    // an assumption of its own on a table header that begins with "#".
    EXPECT_FALSE(read_zarvo_toml("\xca\x94").has_value());
    EXPECT_FALSE(read_zarvo_toml("[#").has_value());
    EXPECT_FALSE(read_pyproject_toml("[tool.zarvo]\n[# x]\n").has_value());
    // Non-ASCII text after a value or alone on a line must be refused without the reader failing.
    for (const char* text : {"tolerance = 1\xca\x94", "tolerance = 1 \xe3\x81\x82", "\xef\xbc\xa1"})
        EXPECT_FALSE(read_zarvo_toml(text).has_value()) << text;
    // Unicode bare keys, and such characters after a line-ending backslash,
    // are valid; an ideographic space is white space, but not TOML's.
    auto c = read_zarvo_toml("top-cell = \"\"\"\\\n  \xca\x94x\"\"\"\ntolerance = 3\n");
    ASSERT_TRUE(c.has_value()) << c.error();
    // The line-ending backslash drops the newline and the spaces that follow, leaving the rest of
    // the string.
    EXPECT_EQ(c->top_cell, "\xca\x94x");
    EXPECT_EQ(c->tolerance, 3);
    // A non-ASCII bare key parses and is then refused as unknown; with no suggestion, the settings
    // list follows after ";".
    EXPECT_TRUE(read_zarvo_toml("\xc3\xa9t\xc3\xa9 = 1").error().starts_with("line 1: unknown key '\xc3\xa9t\xc3\xa9';"));
    EXPECT_FALSE(read_zarvo_toml("tolerance =\xe3\x80\x80" "1").has_value());
}

TEST(Config, SearchTakesTheNearestFileWhole) {
    TempTree t;
    fs::path deep = t.root / "a" / "b";
    // Searches again on each call, so every check sees the files as they stand at that moment.
    auto tolerance = [&] { return find_config_from(deep).value().settings.tolerance; };
    // With no file in the tree, defaults are given and no file is named.
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});
    EXPECT_EQ(find_config_from(deep)->file, std::nullopt);

    t.write("zarvo.toml", "tolerance = 5\nuse-pins = false\n");
    EXPECT_EQ(tolerance(), 5);
    EXPECT_EQ(find_config_from(deep)->file, t.root / "zarvo.toml");

    // An empty file nearer ends the search: nothing is merged from above.
    t.write("a/zarvo.toml", "");
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});

    // zarvo.toml wins over pyproject.toml in the same directory, which is said.
    t.write("a/b/pyproject.toml", "[project]\nname = \"p\"\n[tool.zarvo]\ntolerance = 3\n");
    t.write("a/b/zarvo.toml", "tolerance = 7\n");
    EXPECT_EQ(tolerance(), 7);
    // The warning names both files and is given only when the pyproject beside it has a usable
    // [tool.zarvo] table.
    EXPECT_EQ(find_config_from(deep)->warnings,
              (std::vector<std::string>{(deep / "zarvo.toml").native() + " is used, and the [tool.zarvo] table of " +
                                        (deep / "pyproject.toml").native() +
                                        " beside it is not: the nearest configuration file is taken whole"}));
    fs::remove(deep / "zarvo.toml");
    // With zarvo.toml gone, the pyproject.toml in the same directory is used and nothing is
    // warned.
    EXPECT_EQ(tolerance(), 3);
    EXPECT_TRUE(find_config_from(deep)->warnings.empty());
    // Without such a table (or with one that could not be used) nothing is said.
    t.write("a/b/zarvo.toml", "tolerance = 7\n");
    for (const char* text : {"[project]\nname = \"p\"\n", "[tool.zarvo\n"}) {
        t.write("a/b/pyproject.toml", text);
        EXPECT_TRUE(find_config_from(deep)->warnings.empty()) << text;
    }
    fs::remove(deep / "zarvo.toml");

    // A pyproject without [tool.zarvo] is passed over; a [tool.Zarvo] is named.
    t.write("a/b/pyproject.toml", "[tool.black]\nx = 1\n");
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});  // a/zarvo.toml is empty
    t.write("a/b/pyproject.toml", "[tool.Zarvo]\ntolerance = 3\n");
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});
    // [tool.Zarvo] does not count as a configuration, so the search goes on to a/zarvo.toml, and a
    // warning names the pyproject.
    EXPECT_EQ(find_config_from(deep)->file, t.root / "a" / "zarvo.toml");
    EXPECT_EQ(find_config_from(deep)->warnings,
              (std::vector<std::string>{(deep / "pyproject.toml").native() +
                                        ": table [tool.Zarvo] is not read: zarvo's settings go in [tool.zarvo], "
                                        "in lower case"}));
    fs::remove(t.root / "a" / "zarvo.toml");
    // With a/zarvo.toml gone and the nearer pyproject still passed over, the root's zarvo.toml is
    // found again.
    EXPECT_EQ(tolerance(), 5);
}

TEST(Config, AFileFoundThatCannotBeUsedIsTheErrorNotAFallBack) {
    TempTree t;
    fs::path deep = t.root / "a" / "b";
    t.write("zarvo.toml", "tolerance = 5\n");
    t.write("a/b/pyproject.toml", "[tool.zarvo]\ntolerance = 3\n");
    // A wrong value: neither pyproject.toml beside it nor the parent's file
    // stands in, and the message names the file.
    t.write("a/b/zarvo.toml", "short-layers = [[1, 0]]\ntolerance = 1.5\n");
    auto bad = find_config_from(deep);
    ASSERT_FALSE(bad.has_value());
    // The parser's message, here with an example value, is prefixed with "invalid configuration
    // file" and the path.
    EXPECT_EQ(bad.error().message, "invalid configuration file " + (deep / "zarvo.toml").native() +
                                       ": line 2: 'tolerance' must be a whole number of nanometres, 0 or more, "
                                       "e.g. tolerance = 5; got 1.5");
    fs::remove(deep / "zarvo.toml");
    t.write("a/b/pyproject.toml", "[tool.zarvo]\nuse-pins = \"no\"\n");
    ASSERT_FALSE(find_config_from(deep).has_value());
    // An invalid [tool.zarvo] is also an error, and the message names the pyproject path.
    EXPECT_NE(find_config_from(deep).error().message.find((deep / "pyproject.toml").native()), std::string::npos);
    // A pyproject.toml that is not TOML may hold [tool.zarvo]: it is not passed over.
    t.write("a/b/pyproject.toml", "[project\n");
    ASSERT_FALSE(find_config_from(deep).has_value());
    fs::remove(deep / "pyproject.toml");
    // A directory named like the file cannot be read.
    fs::create_directories(deep / "zarvo.toml");
    auto directory = find_config_from(deep);
    ASSERT_FALSE(directory.has_value());
    // A read failure has its own prefix, "cannot read configuration file", followed by the
    // system's text.
    EXPECT_EQ(directory.error().message,
              "cannot read configuration file " + (deep / "zarvo.toml").native() + ": Is a directory (os error 21)");
}
