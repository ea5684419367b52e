#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/zarvo_config.hpp"

using namespace zarvo::config;
using zarvo::shorts::LayerPair;
using zarvo::shorts::LayerSpec;
namespace fs = std::filesystem;

namespace {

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
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

}  // namespace

TEST(Config, ReadsTheSixSettings) {
    auto c = read_zarvo_toml(R"(
tolerance = 5
top-cell = "chip"
short-layers = [[1, 0, 5], [65535, 65535]]
connected-layers = [[[1, 0], [2, 0], "extra"]]
equivalent-ports = { pad = ["e1", "e2"], mmi = [] }
use-pins = false
)");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->settings.tolerance, 5);
    EXPECT_EQ(c->settings.top_cell, "chip");
    EXPECT_EQ(c->settings.short_layers, (std::vector<LayerSpec>{{1, 0}, {65535, 65535}}));
    EXPECT_EQ(c->settings.connected_layers, (std::vector<LayerPair>{{{1, 0}, {2, 0}}}));
    ASSERT_TRUE(c->settings.equivalent_ports.has_value());
    const auto& groups = std::get<PortGroupTable>(*c->settings.equivalent_ports);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->first, "pad");  // file order
    EXPECT_EQ(groups.at("pad"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(groups.at("mmi").empty());
    EXPECT_EQ(c->settings.use_pins, false);
    EXPECT_TRUE(c->unknown_keys.empty());
    EXPECT_EQ(std::get<AutoLiteral>(*read_zarvo_toml("equivalent-ports = \"auto\"")->settings.equivalent_ports),
              AutoLiteral{});
    EXPECT_EQ(read_zarvo_toml("")->settings, ZarvoConfig{});
    EXPECT_EQ(read_zarvo_toml("tolerance = 0")->settings.tolerance, 0);
}

TEST(Config, UnknownKeysAreNamedInFileOrder) {
    auto c = read_zarvo_toml("top_cell = \"x\"\nzebra = 1\nTolerance = 3\nshort_layer = [[1, 0]]\n"
                             "tolerance_nm = 2\n[tool.zarvo]\ntolerance = 5\n");
    ASSERT_TRUE(c.has_value()) << c.error();
    // Settings under a [tool.zarvo] header are not top-level keys.
    EXPECT_EQ(c->settings, ZarvoConfig{});
    EXPECT_EQ(c->unknown_keys,
              (std::vector<UnknownKey>{{"top_cell", "did you mean 'top-cell'?"},
                                       {"zebra", ""},
                                       {"Tolerance", "did you mean 'tolerance'?"},
                                       {"short_layer", "did you mean 'short-layers'?"},
                                       {"tolerance_nm", "did you mean 'tolerance'?"},
                                       {"tool", "zarvo.toml holds the settings at its top level, without a "
                                                "[tool.zarvo] header"}}));
    // In pyproject.toml only [tool.zarvo] is ours; other tables are not looked at.
    auto p = read_pyproject_toml("[project]\nname = \"x\"\n[tool.black]\nline-length = 1\n"
                                 "[tool.zarvo]\nuse_pins = false\n");
    ASSERT_TRUE(p.has_value() && p->has_value());
    EXPECT_EQ((*p)->unknown_keys, (std::vector<UnknownKey>{{"use_pins", "did you mean 'use-pins'?"}}));
}

TEST(Config, AWrongValueNamesTheKeyTheLineAndTheFormExpected) {
    // Each row: the text, then words the message holds.
    struct Case {
        const char* text;
        std::vector<const char*> words;
    };
    const char* layers = "must be an array of [layer, datatype] arrays of whole numbers from 0 to 65535";
    const char* pairs = "'connected-layers' must be an array of layer pairs";
    const char* groups = "'equivalent-ports' must be \"auto\" or a table of component = [port names]";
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
        {"short-layers = [[1, 2147483648]]", {layers}},
        {"short-layers = [[65536, 0]]", {layers, "got [[65536, 0]]"}},
        {"short-layers = [[-1, 0]]", {layers}},
        {"short-layers = [[1, 0], [2, 0]]\nconnected-layers = [[1, 0], [2, 0]]", {"line 2: ", pairs}},
        {"connected-layers = [[[-1, 0], [70000, 0]]]", {pairs, "got [[[-1, 0], [70000, 0]]]"}},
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
    auto none = read_pyproject_toml("[project]\nname = \"x\"\n[tool.black]\nline-length = 1\n");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(Config, AcceptsTomlOnePointOneAdditions) {
    auto c = read_zarvo_toml("equivalent-ports = {\n  pad = [\"e1\", \"e2\"],\n}\ntop-cell = \"\\x41\"\n");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->settings.top_cell, "A");
}

TEST(Config, TextsTheTomlReaderOnceMishandled) {
    // toml++ 3.3.0 reached code marked unreachable testing these for white
    // space (U+0294 alone, two bytes, is the smallest such file), and broke
    // an assumption of its own on a table header that begins with "#".
    EXPECT_FALSE(read_zarvo_toml("\xca\x94").has_value());
    EXPECT_FALSE(read_zarvo_toml("[#").has_value());
    EXPECT_FALSE(read_pyproject_toml("[tool.zarvo]\n[# x]\n").has_value());
    for (const char* text : {"tolerance = 1\xca\x94", "tolerance = 1 \xe3\x81\x82", "\xef\xbc\xa1"})
        EXPECT_FALSE(read_zarvo_toml(text).has_value()) << text;
    // Unicode bare keys, and such characters after a line-ending backslash,
    // are valid; an ideographic space is white space, but not TOML's.
    auto c = read_zarvo_toml("\xc3\xa9t\xc3\xa9 = 1\ntop-cell = \"\"\"\\\n  \xca\x94x\"\"\"\ntolerance = 3\n");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->settings.top_cell, "\xca\x94x");
    EXPECT_EQ(c->settings.tolerance, 3);
    EXPECT_EQ(c->unknown_keys, (std::vector<UnknownKey>{{"\xc3\xa9t\xc3\xa9", ""}}));
    EXPECT_FALSE(read_zarvo_toml("tolerance =\xe3\x80\x80" "1").has_value());
}

TEST(Config, SearchTakesTheNearestFileWhole) {
    TempTree t;
    fs::path deep = t.root / "a" / "b";
    auto tolerance = [&] { return find_config_from(deep).value().settings.tolerance; };
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});
    EXPECT_EQ(find_config_from(deep)->file, std::nullopt);

    t.write("zarvo.toml", "tolerance = 5\nuse-pins = false\n");
    EXPECT_EQ(tolerance(), 5);
    EXPECT_EQ(find_config_from(deep)->file, t.root / "zarvo.toml");

    // An empty file nearer ends the search: nothing is merged from above.
    t.write("a/zarvo.toml", "");
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});

    // zarvo.toml wins over pyproject.toml in the same directory.
    t.write("a/b/pyproject.toml", "[project]\nname = \"p\"\n[tool.zarvo]\ntolerance = 3\nother = 1\n");
    t.write("a/b/zarvo.toml", "tolerance = 7\n");
    EXPECT_EQ(tolerance(), 7);
    fs::remove(deep / "zarvo.toml");
    EXPECT_EQ(tolerance(), 3);
    EXPECT_EQ(find_config_from(deep)->warnings,
              (std::vector<std::string>{(deep / "pyproject.toml").native() +
                                        ": unknown key 'other' in [tool.zarvo] ignored"}));

    // A pyproject without [tool.zarvo] is passed over.
    t.write("a/b/pyproject.toml", "[tool.black]\nx = 1\n");
    EXPECT_EQ(find_config_from(deep)->settings, ZarvoConfig{});  // a/zarvo.toml is empty
    fs::remove(t.root / "a" / "zarvo.toml");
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
    EXPECT_EQ(bad.error().message, "invalid configuration file " + (deep / "zarvo.toml").native() +
                                       ": line 2: 'tolerance' must be a whole number of nanometres, 0 or more, "
                                       "e.g. tolerance = 5; got 1.5");
    fs::remove(deep / "zarvo.toml");
    t.write("a/b/pyproject.toml", "[tool.zarvo]\nuse-pins = \"no\"\n");
    ASSERT_FALSE(find_config_from(deep).has_value());
    EXPECT_NE(find_config_from(deep).error().message.find((deep / "pyproject.toml").native()), std::string::npos);
    // A pyproject.toml that is not TOML may hold [tool.zarvo]: it is not passed over.
    t.write("a/b/pyproject.toml", "[project\n");
    ASSERT_FALSE(find_config_from(deep).has_value());
    fs::remove(deep / "pyproject.toml");
    // A directory named like the file cannot be read.
    fs::create_directories(deep / "zarvo.toml");
    auto directory = find_config_from(deep);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().message,
              "cannot read configuration file " + (deep / "zarvo.toml").native() + ": Is a directory (os error 21)");
}
