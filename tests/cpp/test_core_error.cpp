#include <gtest/gtest.h>

#include <cerrno>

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
