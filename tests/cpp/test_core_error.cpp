#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "netlist/core_error.hpp"
#include "netlist/file_io.hpp"

using namespace zarvo::netlist;

TEST(CoreError, DisplayTextsCarryTheirPrefix) {
    struct Case {
        CoreError error;
        const char* text;
    };
    const Case cases[] = {
        {gds_error("bad header"), "GDS file error: bad header"},
        {metadata_parse_error("x"), "Failed to parse metadata: x"},
        {cell_not_found("No cells found in GDS"), "Cell not found: No cells found in GDS"},
        {serialization_error("oops"), "Serialization error: oops"},
        {parse_error("line 1"), "Parse error: line 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.cause(), nullptr);
    }
}

TEST(CoreError, IoErrorKeepsItsCause) {
    auto r = read_file("/nonexistent/zarvo/file.gds");
    ASSERT_FALSE(r.has_value());
    const CoreError& e = r.error();
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->code.value(), ENOENT);
    EXPECT_EQ(e.to_string(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(e.debug_string().rfind("IoError(", 0), 0u);
    EXPECT_EQ(gds_error("a\"b").debug_string(), "GdsError(\"a\\\"b\")");
}

TEST(FileIo, WriteThenReadRoundTrips) {
    auto dir = std::filesystem::temp_directory_path() / "zarvo_file_io_test";
    std::filesystem::create_directories(dir);
    auto path = dir / "out.txt";
    ASSERT_TRUE(write_file(path, "hello\n").has_value());
    auto back = read_file(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "hello\n");
    // A directory cannot be read as a file, nor written to.
    EXPECT_FALSE(read_file(dir).has_value());
    EXPECT_FALSE(write_file(dir / "missing" / "x.txt", "x").has_value());
    std::filesystem::remove_all(dir);
}

TEST(FileIo, WritesNothingThroughPlantedLinks) {
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("zarvo_file_io_links_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto victim = dir / "victim.txt";
    std::ofstream(victim) << "precious\n";
    auto target = dir / "out.yml";
    // Links at the names a predictable temporary file would take.
    for (const std::string& suffix : {".zarvo-tmp-" + std::to_string(::getpid()), std::string(".tmp"), std::string("~")}) {
        fs::path planted = target;
        planted += suffix;
        fs::create_symlink(victim, planted);
    }
    ASSERT_TRUE(write_file(target, "netlist\n").has_value());
    EXPECT_EQ(*read_file(target), "netlist\n");
    EXPECT_EQ(*read_file(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(target));

    // A link at the target itself is replaced, not written through.
    auto link = dir / "link.yml";
    fs::create_symlink(victim, link);
    ASSERT_TRUE(write_file(link, "report\n").has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(*read_file(link), "report\n");
    EXPECT_EQ(*read_file(victim), "precious\n");

    // A failed rename (a non-empty directory in the way) leaves no temporary file.
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_FALSE(write_file(dir / "taken", "x").has_value());
    size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        temporaries += entry.path().filename().string().find(".zarvo-tmp-") != std::string::npos &&
                       !fs::is_symlink(entry.path());
    EXPECT_EQ(temporaries, 0u);
    fs::remove_all(dir);
}
