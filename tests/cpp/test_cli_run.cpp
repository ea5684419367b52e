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

namespace {

Lvs lvs_of(const std::string& fixture, ReportFormat format) {
    Lvs c;
    c.layout = kData / "gf" / (fixture + ".gds");
    c.schematics = {(kData / "gf" / (fixture + ".pic.yml")).string()};
    c.format = format;
    return c;
}

}  // namespace

TEST(CliRun, LvsReportThenVerdict) {
    CapturedConsole pass;
    auto status = execute_command(lvs_of("lvs_pass", ReportFormat::Yaml), pass.console);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(pass.out().starts_with("ok: true\n")) << pass.out();
    EXPECT_EQ(pass.err(), "LVS PASSED\n");

    CapturedConsole fail;
    Lvs moved = lvs_of("lvs_fail_moved", ReportFormat::Lyrdb);
    moved.output = fail.dir / "report.lyrdb";
    status = execute_command(moved, fail.console);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(fail.out(), "");
    std::string err = fail.err();
    std::string wrote = "Wrote LVS report to " + moved.output->string() + "\n";
    ASSERT_TRUE(err.starts_with(wrote)) << err;
    EXPECT_TRUE(err.substr(wrote.size()).starts_with("LVS FAILED: ")) << err;
    std::string xml = CapturedConsole::slurp(*moved.output);
    // The report is named after the layout file.
    EXPECT_NE(xml.find("<name>lvs_fail_moved</name>"), std::string::npos);
}

TEST(CliRun, LvsLoadsNothingWhenItsOptionsAreRefused) {
    CapturedConsole c;
    Lvs mixed = lvs_of("lvs_pass", ReportFormat::Yaml);
    mixed.layout = c.dir / "absent.gds";
    mixed.equivalent_ports = {"auto", "pad:e1,e2"};
    mixed.short_layers = {"1"};
    auto status = execute_command(mixed, c.console);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(c.err(), "Error: --equivalent-ports auto cannot be combined with explicit groups\n");
}
