#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "captured_console.hpp"
#include "cli/cli_run.hpp"
#include "netlist/extracted_netlist.hpp"

using namespace zarvo::cli;
namespace fs = std::filesystem;

namespace {

const fs::path kData = ZARVO_TEST_DATA;

}  // namespace

TEST(CliRun, FailedStepPrintsErrorAndGivesStatusOne) {
    CapturedConsole c;
    Extract missing{c.dir / "missing.gds", OutputFormat::Yaml, c.dir / "out.yml", 1};
    auto status = execute_command(missing, c.console);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(c.err().starts_with("Error: GDS file error: ")) << c.err();
    EXPECT_TRUE(c.err().ends_with("\n"));
    EXPECT_EQ(c.out(), "");
    EXPECT_FALSE(fs::exists(c.dir / "out.yml"));
}

TEST(CliRun, ExtractWritesTheNetlist) {
    CapturedConsole c;
    auto status = execute_command(Extract{kData / "gf" / "lvs_pass.gds", OutputFormat::Json,
                                          std::nullopt, 1},
                                  c.console);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    std::string out = c.out();
    ASSERT_TRUE(out.ends_with("}\n")) << out;
    auto netlist = zarvo::netlist::extracted_netlist_from_json(out);
    ASSERT_TRUE(netlist.has_value()) << netlist.error();
    EXPECT_EQ(netlist->instances.size(), 4u);
    EXPECT_EQ(c.err(), "");
}

TEST(CliRun, StreamFailureIsReturnedNotPrinted) {
    Console closed{-1, -1};
    auto status = execute_command(Extract{kData / "gf" / "lvs_pass.gds", OutputFormat::Yaml,
                                          std::nullopt, 1},
                                  closed);
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("standard output"), std::string::npos)
        << status.error().message;
    // The "Error: " line itself cannot be written either.
    auto failed = execute_command(Extract{"/nonexistent/x.gds", OutputFormat::Yaml, std::nullopt, 1},
                                  closed);
    EXPECT_FALSE(failed.has_value());
}
