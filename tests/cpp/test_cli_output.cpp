/*
 * Tests write_output, which sends command output either to standard output or to a file, and
 * lvs_verdict, the one-line result text. A CapturedConsole gives each test its own directory and
 * captured out and err streams. Standard output gets the text plus one appended newline. A file
 * gets exactly the bytes, replacing older content, with a "Wrote <what> to <path>" note on err. A
 * file that cannot be written yields a CommandError with the system's message and prints nothing,
 * while an unusable console stream yields a StreamError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "captured_console.hpp"
#include "cli/cli_output.hpp"
#include "cli/console.hpp"

using namespace zarvo::cli;
namespace fs = std::filesystem;

TEST(CliOutput, StandardOutputGetsTheContentAndOneNewline) {
    CapturedConsole c;
    ASSERT_TRUE(write_output(std::nullopt, "a: 1\n", "netlist", c.console).has_value());
    ASSERT_TRUE(write_output(std::nullopt, "{}", "netlist", c.console).has_value());
    // The first text already ends in a newline yet still gets one more, which leaves an empty line
    // before "{}".
    EXPECT_EQ(c.out(), "a: 1\n\n{}\n");
    EXPECT_EQ(c.err(), "");
}

TEST(CliOutput, FileGetsExactlyTheContent) {
    CapturedConsole c;
    fs::path target = c.dir / "out.yml";
    // An earlier, longer file shows that writing truncates rather than overwriting in place.
    std::ofstream(target) << "an older and much longer text\n";
    ASSERT_TRUE(write_output(target, "x: 1\n", "netlist", c.console).has_value());
    EXPECT_EQ(CapturedConsole::slurp(target), "x: 1\n");
    EXPECT_EQ(c.out(), "");
    EXPECT_EQ(c.err(), "Wrote netlist to " + target.string() + "\n");

    // The path as given, relative or not.
    fs::path cwd = fs::current_path();
    // Moving into the test directory makes the relative path land there; the note then echoes the
    // path as given, not made absolute.
    fs::current_path(c.dir);
    ASSERT_TRUE(write_output(fs::path("rel.json"), "{}", "LVS report", c.console).has_value());
    fs::current_path(cwd);
    EXPECT_EQ(CapturedConsole::slurp(c.dir / "rel.json"), "{}");
    EXPECT_TRUE(c.err().ends_with("Wrote LVS report to rel.json\n")) << c.err();
}

TEST(CliOutput, UnwritableFileFailsWithTheSystemTextAlone) {
    CapturedConsole c;
    auto missing_dir = write_output(c.dir / "no" / "such" / "out.yml", "x", "netlist", c.console);
    ASSERT_FALSE(missing_dir.has_value());
    const auto* error = std::get_if<CommandError>(&missing_dir.error());
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("No such file or directory"), std::string::npos) << error->message;
    EXPECT_FALSE(error->message.starts_with("IO error")) << error->message;
    EXPECT_EQ(c.err(), "");
    // No missing parent directory is created on the way.
    EXPECT_FALSE(fs::exists(c.dir / "no"));

    // A directory in the way: nothing is printed and nothing is left behind.
    fs::create_directory(c.dir / "taken");
    auto directory = write_output(c.dir / "taken", "x", "netlist", c.console);
    ASSERT_FALSE(directory.has_value());
    EXPECT_TRUE(std::holds_alternative<CommandError>(directory.error()));
    EXPECT_TRUE(fs::is_directory(c.dir / "taken"));
    EXPECT_EQ(c.err(), "");
}

TEST(CliOutput, ClosedStreamIsAStreamError) {
    // With -1 as both descriptors, every write fails, including the error stream itself.
    Console closed{-1, -1};
    auto out = write_output(std::nullopt, "x", "netlist", closed);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(std::holds_alternative<StreamError>(out.error()));
    EXPECT_FALSE(write_err(closed, "x").has_value());
}

TEST(CliOutput, Verdict) {
    EXPECT_EQ(lvs_verdict(true, {}), "LVS PASSED\n");
    // The total is the sum of the five counts, listed as instance, net, port, open, short: 1 + 2
    // gives 3, and 4 + 5 + 6 gives 15.
    EXPECT_EQ(lvs_verdict(false, {1, 2, 0, 0, 0}),
              "LVS FAILED: 3 error(s) (1 instance, 2 net, 0 port, 0 open, 0 short)\n");
    EXPECT_EQ(lvs_verdict(false, {0, 0, 4, 5, 6}),
              "LVS FAILED: 15 error(s) (0 instance, 0 net, 4 port, 5 open, 6 short)\n");
}
