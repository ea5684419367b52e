/*
 * Runs whole commands through execute_command on fixture layouts under ZARVO_TEST_DATA and checks
 * the exit status, what reaches each console stream, and which files are left. Status 0 means
 * success or a passing LVS. Status 1 means a failed step, a failed LVS, refused options or a
 * stream that cannot be written. kInterruptedStatus means the interrupt poll asked to stop.
 * Reports go to standard output or the named file before the verdict goes to standard error. The
 * last test installs a counting poll through set_interrupt_poll, so InterruptAt wraps each run to
 * reset the counter before it and remove the poll after it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "captured_console.hpp"
#include "cli/cli_run.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/interrupt.hpp"

using namespace zarvo::cli;
namespace fs = std::filesystem;

namespace {

const fs::path kData = ZARVO_TEST_DATA;

}  // namespace

TEST(CliRun, FailedStepPrintsErrorAndGivesStatusOne) {
    CapturedConsole c;
    Extract missing{c.dir / "missing.gds", OutputFormat::Yaml, c.dir / "out.yml", 1};
    // A missing layout fails at loading; the message is prefixed "Error: " and the output file is
    // never created.
    EXPECT_EQ(execute_command(missing, c.console), 1);
    EXPECT_TRUE(c.err().starts_with("Error: GDS file error: ")) << c.err();
    EXPECT_TRUE(c.err().ends_with("\n"));
    EXPECT_EQ(c.out(), "");
    EXPECT_FALSE(fs::exists(c.dir / "out.yml"));
}

TEST(CliRun, ExtractWritesTheNetlist) {
    CapturedConsole c;
    EXPECT_EQ(execute_command(Extract{kData / "gf" / "lvs_pass.gds", OutputFormat::Json, std::nullopt, 1},
                              c.console),
              0);
    std::string out = c.out();
    ASSERT_TRUE(out.ends_with("}\n")) << out;
    // Reading the JSON back checks that it is a complete netlist; this fixture has four instances.
    auto netlist = zarvo::netlist::extracted_netlist_from_json(out);
    ASSERT_TRUE(netlist.has_value()) << netlist.error();
    EXPECT_EQ(netlist->instances.size(), 4u);
    EXPECT_EQ(c.err(), "");
}

namespace {

// Takes a fixture base name and uses <name>.gds as the layout and <name>.pic.yml as the only
// schematic, leaving the other options at their defaults.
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
    EXPECT_EQ(execute_command(lvs_of("lvs_pass", ReportFormat::Yaml), pass.console), 0);
    EXPECT_TRUE(pass.out().starts_with("ok: true\n")) << pass.out();
    EXPECT_EQ(pass.err(), "LVS PASSED\n");

    CapturedConsole fail;
    Lvs moved = lvs_of("lvs_fail_moved", ReportFormat::Lyrdb);
    moved.output = fail.dir / "report.lyrdb";
    // A failing LVS still writes its report and returns 1; on err the "Wrote" note comes first,
    // then the verdict.
    EXPECT_EQ(execute_command(moved, fail.console), 1);
    EXPECT_EQ(fail.out(), "");
    std::string err = fail.err();
    std::string wrote = "Wrote LVS report to " + moved.output->string() + "\n";
    ASSERT_TRUE(err.starts_with(wrote)) << err;
    EXPECT_TRUE(err.substr(wrote.size()).starts_with("LVS FAILED: ")) << err;
    std::string xml = CapturedConsole::slurp(*moved.output);
    // The report's cell is the layout's top cell, where KLayout looks for it.
    EXPECT_NE(xml.find("<top-cell>lvs_demo_Fmoved</top-cell>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cell><name>lvs_demo_Fmoved</name></cell>"), std::string::npos);
    // The fixture's file name must not appear anywhere in the report.
    EXPECT_EQ(xml.find("lvs_fail_moved"), std::string::npos);
}

TEST(CliRun, LvsLoadsNothingWhenItsOptionsAreRefused) {
    CapturedConsole c;
    Lvs mixed = lvs_of("lvs_pass", ReportFormat::Yaml);
    mixed.layout = c.dir / "absent.gds";
    mixed.equivalent_ports = {"auto", "pad:e1,e2"};
    // The short layer "1" is invalid too, yet only the equivalent-ports error is printed and the
    // absent layout is never reported, so option checks end the run before anything is loaded.
    mixed.short_layers = {"1"};
    EXPECT_EQ(execute_command(mixed, c.console), 1);
    EXPECT_EQ(c.err(), "Error: --equivalent-ports auto cannot be combined with explicit groups\n");
}

TEST(CliRun, StreamFailureIsAnErrorWithStatusOne) {
    // Standard output full, standard error still open: the failure is said there.
    CapturedConsole c;
    // Writes to /dev/full fail for lack of space, giving a stream that is open but takes no
    // output.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Console out_full{full, c.console.err_fd};
    EXPECT_EQ(execute_command(Extract{kData / "gf" / "lvs_pass.gds", OutputFormat::Yaml, std::nullopt, 1}, out_full),
              1);
    EXPECT_EQ(c.err(), "Error: failed to write to standard output: No space left on device\n");
    // The verdict cannot be written: the run fails even though LVS passed.
    Console err_full{c.console.out_fd, full};
    EXPECT_EQ(execute_command(lvs_of("lvs_pass", ReportFormat::Yaml), err_full), 1);
    // The report still reaches standard output before the verdict fails to be written.
    EXPECT_TRUE(c.out().starts_with("ok: true\n")) << c.out();
    ::close(full);
    // Both closed: nothing can be said, the status still tells.
    Console closed{-1, -1};
    EXPECT_EQ(execute_command(Extract{kData / "gf" / "lvs_pass.gds", OutputFormat::Yaml, std::nullopt, 1}, closed),
              1);
    // A failed step with no usable stream also gives 1.
    EXPECT_EQ(execute_command(Extract{"/nonexistent/x.gds", OutputFormat::Yaml, std::nullopt, 1}, closed), 1);
}

namespace {

// A poll that says "stop" from its `stop_at`-th call on (none when 0),
// counting the calls.
size_t polls = 0, stop_at = 0;
// Keeps counting after it starts saying stop, so after a run with stop_at 0, polls holds the
// number of times the run asked.
bool stop_at_poll() noexcept { return ++polls >= stop_at && stop_at != 0; }

// Resets the counter and any pending interrupt flag before installing the poll. On destruction it
// removes the poll and clears the flag, so later tests run uninterrupted.
struct InterruptAt {
    explicit InterruptAt(size_t n) {
        polls = 0;
        stop_at = n;
        zarvo::netlist::exchange_interrupted(false);
        zarvo::netlist::set_interrupt_poll(&stop_at_poll);
    }
    ~InterruptAt() {
        zarvo::netlist::set_interrupt_poll(nullptr);
        zarvo::netlist::exchange_interrupted(false);
    }
};

}  // namespace

TEST(CliRun, InterruptedAnywhereSaysSoAndWritesNothing) {
    // Stopped at each place the run asks, in turn, until it asks no more.
    for (ReportFormat format : {ReportFormat::Lyrdb, ReportFormat::Yaml}) {
        size_t asked = 0;
        {
            CapturedConsole c;
            // A first run with no stop counts how many times the run polls; it returns 1, as this
            // fixture does not pass.
            InterruptAt never(0);
            Lvs run = lvs_of("shorts_wg_fault", format);
            run.short_layers = {"1,0"};
            run.output = c.dir / "report";
            EXPECT_EQ(execute_command(run, c.console), 1);
            asked = polls;
        }
        // More than five polls keeps the loop below from being trivial.
        ASSERT_GT(asked, 5u);
        // Stopping at each poll number n from 1 to asked covers every point where the run checks
        // for an interrupt.
        for (size_t n = 1; n <= asked; ++n) {
            CapturedConsole c;
            InterruptAt at(n);
            Lvs run = lvs_of("shorts_wg_fault", format);
            run.short_layers = {"1,0"};
            run.output = c.dir / "report";
            EXPECT_EQ(execute_command(run, c.console), kInterruptedStatus) << n;
            EXPECT_EQ(c.err(), "Interrupted\n") << n;
            EXPECT_EQ(c.out(), "") << n;
            // Neither the report nor a temporary file of it is left.
            for (const auto& entry : fs::directory_iterator(c.dir)) {
                // Only CapturedConsole's own stdout and stderr capture files may remain in the
                // directory.
                EXPECT_TRUE(entry.path().filename() == "stdout" || entry.path().filename() == "stderr")
                    << n << ": " << entry.path();
            }
        }
    }
}
