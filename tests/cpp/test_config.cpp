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
tolerance = -5
top-cell = "chip"
short-layers = [[1, 0, 5], [2, 0]]
connected-layers = [[[1, 0], [2, 0], "extra"]]
equivalent-ports = { pad = ["e1", "e2"], mmi = [] }
use-pins = false
top_cell = "ignored"
)");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->tolerance, -5);
    EXPECT_EQ(c->top_cell, "chip");
    EXPECT_EQ(c->short_layers, (std::vector<LayerSpec>{{1, 0}, {2, 0}}));
    EXPECT_EQ(c->connected_layers, (std::vector<LayerPair>{{{1, 0}, {2, 0}}}));
    ASSERT_TRUE(c->equivalent_ports.has_value());
    const auto& groups = std::get<PortGroupTable>(*c->equivalent_ports);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->first, "pad");  // file order
    EXPECT_EQ(groups.at("pad"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(groups.at("mmi").empty());
    EXPECT_EQ(c->use_pins, false);
    EXPECT_EQ(std::get<AutoLiteral>(*read_zarvo_toml("equivalent-ports = \"auto\"")->equivalent_ports),
              AutoLiteral{});
    EXPECT_EQ(*read_zarvo_toml(""), ZarvoConfig{});
    // Settings under a [tool.zarvo] header are not top-level keys.
    EXPECT_EQ(*read_zarvo_toml("[tool.zarvo]\ntolerance = 5\n"), ZarvoConfig{});
}

TEST(Config, WrongShapesMakeTheFileNotCount) {
    const char* bad[] = {
        "tolerance = \"5\"",
        "tolerance = 5.0",
        "short-layers = [[1]]",
        "short-layers = [1, 0]",
        "short-layers = [[1, 2147483648]]",
        "connected-layers = [[1, 0], [2, 0]]",
        "equivalent-ports = \"AUTO\"",
        "equivalent-ports = { pad = \"e1\" }",
        "equivalent-ports = { pad = [1] }",
        "use-pins = 1",
        "top-cell = 3",
        "tolerance = ",
        "a = 1\na = 2",
        "top-cell = \"\xff\"",
    };
    for (const char* text : bad) EXPECT_FALSE(read_zarvo_toml(text).has_value()) << text;
    EXPECT_FALSE(read_pyproject_toml("tool = 1").has_value());
    EXPECT_FALSE(read_pyproject_toml("[tool]\nzarvo = 1").has_value());
    EXPECT_FALSE(read_pyproject_toml("[tool.zarvo]\ntolerance = \"x\"").has_value());
    auto none = read_pyproject_toml("[project]\nname = \"x\"\n[tool.black]\nline-length = 1\n");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(Config, AcceptsTomlOnePointOneAdditions) {
    auto c = read_zarvo_toml("equivalent-ports = {\n  pad = [\"e1\", \"e2\"],\n}\ntop-cell = \"\\x41\"\n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->top_cell, "A");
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
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->top_cell, "\xca\x94x");
    EXPECT_EQ(c->tolerance, 3);
    EXPECT_FALSE(read_zarvo_toml("tolerance =\xe3\x80\x80" "1").has_value());
}

TEST(Config, SearchTakesTheNearestFileWhole) {
    TempTree t;
    fs::path deep = t.root / "a" / "b";
    EXPECT_EQ(find_config_from(deep), ZarvoConfig{});

    t.write("zarvo.toml", "tolerance = 5\nuse-pins = false\n");
    EXPECT_EQ(find_config_from(deep).tolerance, 5);

    // An empty file nearer ends the search: nothing is merged from above.
    t.write("a/zarvo.toml", "");
    EXPECT_EQ(find_config_from(deep), ZarvoConfig{});

    // A file that fails to read counts as absent; pyproject beside it is used.
    t.write("a/b/zarvo.toml", "tolerance = \"x\"\n");
    t.write("a/b/pyproject.toml", "[project]\nname = \"p\"\n[tool.zarvo]\ntolerance = 3\nother = 1\n");
    EXPECT_EQ(find_config_from(deep).tolerance, 3);

    // zarvo.toml wins over pyproject.toml in the same directory.
    t.write("a/b/zarvo.toml", "tolerance = 7\n");
    EXPECT_EQ(find_config_from(deep).tolerance, 7);

    // A pyproject without [tool.zarvo] is passed over.
    fs::remove(deep / "zarvo.toml");
    t.write("a/b/pyproject.toml", "[tool.black]\nx = 1\n");
    EXPECT_EQ(find_config_from(deep), ZarvoConfig{});  // a/zarvo.toml is empty
    fs::remove(t.root / "a" / "zarvo.toml");
    EXPECT_EQ(find_config_from(deep).tolerance, 5);

    // A directory named like the file counts as a file that cannot be read.
    fs::create_directories(deep / "zarvo.toml");
    EXPECT_EQ(find_config_from(deep).tolerance, 5);
}
