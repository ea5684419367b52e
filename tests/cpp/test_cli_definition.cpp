/*
 * Tests the command-line parser, which turns an argument vector into either a filled command
 * record (`Cli`) or a `ParseExit` holding the status, stream and text to print. The helpers put
 * the program name in front and unwrap one alternative, recording a gtest failure and returning an
 * empty value when the other one comes back. The cases cover where help and version go, usage
 * errors and their messages, the defaults and value forms of each subcommand, and the lower-level
 * `cli_command` and `cli_from_matches` pair. They also check the help text built from the command
 * specs, and a table-driven pass runs every declared option in its long and short forms.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/cli_definition.hpp"
#include "cli/cli_spec.hpp"
#include "cli/command_line.hpp"
#include "cli/help_text.hpp"

using namespace zarvo::cli;

namespace {

// Puts "zarvo" in front as the program name, so cases list only the words after it.
ParseOutcome parse(std::initializer_list<const char*> rest) {
    std::vector<std::string> args{"zarvo"};
    for (const char* a : rest) args.emplace_back(a);
    return parse_command_line(args);
}

// On a ParseExit this returns a default command, so the calling expectation fails without crashing
// the test.
CliCommand command_of(std::initializer_list<const char*> rest) {
    auto outcome = parse(rest);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "parse ended with status " << exit->status << ":\n" << exit->text;
        return {};
    }
    return std::get<Cli>(outcome).command;
}

ParseExit exit_of(std::initializer_list<const char*> rest) {
    auto outcome = parse(rest);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parse gave a command";
    return {};
}

}  // namespace

// Covers both a vector with only the program name and a vector with no program name at all.
TEST(CliDefinition, NothingAfterTheProgramNameShowsHelpOnStandardErrorWithStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"zarvo"}, std::vector<std::string>{}}) {
        auto outcome = parse_command_line(args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
        const auto& exit = std::get<ParseExit>(outcome);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stream, Stream::Err);
        EXPECT_EQ(exit.text, top_help_text());
    }
}

TEST(CliDefinition, HelpAndVersionGoToStandardOutputWithStatusZero) {
    auto version = exit_of({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.stream, Stream::Out);
    // Both version flags print the program name and version followed by a newline.
    EXPECT_EQ(version.text, "zarvo 0.2.1\n");
    EXPECT_EQ(exit_of({"-V"}).text, "zarvo 0.2.1\n");

    struct Case {
        std::initializer_list<const char*> args;
        std::string help;
    };
    const Case cases[] = {
        {{"--help"}, top_help_text()},
        {{"-h"}, top_help_text()},
        {{"help"}, top_help_text()},
        {{"lvs", "--help"}, command_help_text(*find_command_spec("lvs"))},
        {{"extract", "-h"}, command_help_text(*find_command_spec("extract"))},
        // Help wins over missing required arguments.
        {{"simplify", "--help"}, command_help_text(*find_command_spec("simplify"))},
        {{"help", "extract-ports"}, command_help_text(*find_command_spec("extract-ports"))},
        {{"help", "help"}, command_help_text(help_command_spec())},
    };
    for (const Case& c : cases) {
        auto exit = exit_of(c.args);
        // The first argument is streamed to identify which case failed.
        EXPECT_EQ(exit.status, 0) << *c.args.begin();
        EXPECT_EQ(exit.stream, Stream::Out);
        EXPECT_EQ(exit.text, c.help);
    }
}

TEST(CliDefinition, RefusedCommandLinesEndWithStatusTwoOnStandardError) {
    // Each entry is one command line that must be refused: missing positionals, unknown words,
    // repeated single-use options, values given to flags, enum words in the wrong case or from
    // another enum, and tolerances that are not a decimal integer of 0 or more, or that are too
    // large for 64 bits.
    const std::initializer_list<const char*> cases[] = {
        {"extract"},                                  // missing GDS
        {"convert"},                                  // missing INPUT
        {"lvs", "chip.gds"},                          // no schematic
        {"simplify", "in.yml"},                       // no --remove-twoports
        {"frobnicate"},                               // not a subcommand
        {"-t", "3"},                                  // an option of no command
        {"extract", "a.gds", "b.gds"},                // surplus positional
        {"extract", "a.gds", "--bogus"},              // undeclared option
        {"extract", "a.gds", "--version"},            // no version below the top
        {"extract", "a.gds", "-f", "YAML"},           // case matters
        {"extract", "a.gds", "-f", "lyrdb"},          // a word of another enum
        {"lvs", "c.gds", "s.yml", "-f", "Yaml"},
        {"simplify", "i.yml", "--remove-twoports", "all", "--output-format", "GF"},
        {"extract", "a.gds", "-t", "1.5"},
        {"extract", "a.gds", "-t", "abc"},
        {"extract", "a.gds", "-t", "0x10"},
        {"extract", "a.gds", "-t", ""},
        {"extract", "a.gds", "-t", "9223372036854775808"},
        {"extract", "a.gds", "-t"},                   // value missing
        {"extract", "a.gds", "-f", "json", "--format", "yaml"},
        {"extract", "a.gds", "-o", "x", "-o", "y"},
        {"lvs", "c.gds", "s.yml", "--top-cell", "a", "--top-cell", "b"},
        {"lvs", "c.gds", "s.yml", "--no-use-pins", "--no-use-pins"},
        {"lvs", "c.gds", "s.yml", "--no-use-pins=true"},
        {"simplify", "i.yml", "--remove-twoports", "all", "--flatten=false"},
        {"help", "frobnicate"},
        {"help", "lvs", "extra"},
        // A tolerance below 0 meets no port.
        {"extract", "a.gds", "-t", "-1"},
        {"lvs", "c.gds", "s.yml", "-t", "-5"},
    };
    for (const auto& args : cases) {
        auto exit = exit_of(args);
        std::string line;
        // Joins the arguments into one line for the failure messages.
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_EQ(exit.status, 2) << line;
        EXPECT_EQ(exit.stream, Stream::Err) << line;
        // Every refusal starts with "error: " and also carries a usage line.
        EXPECT_TRUE(exit.text.starts_with("error: ")) << line << "\n" << exit.text;
        EXPECT_NE(exit.text.find("Usage: zarvo"), std::string::npos) << line;
    }
    // An invalid enum word is named with the argument and the accepted words.
    auto bad = exit_of({"extract", "a.gds", "--format", "YAML"});
    EXPECT_NE(bad.text.find("'YAML'"), std::string::npos) << bad.text;
    EXPECT_NE(bad.text.find("--format"), std::string::npos);
    // The accepted words are listed in declaration order, comma separated.
    EXPECT_NE(bad.text.find("yaml, json"), std::string::npos);
    auto schema = exit_of({"simplify", "i", "--remove-twoports", "x", "--output-format", "GF"});
    EXPECT_NE(schema.text.find("zarvo, gdsfactory, keep"), std::string::npos) << schema.text;
    // A word where the subcommand belongs that names none is named.
    struct Unknown {
        std::initializer_list<const char*> args;
        const char* word;
    };
    const Unknown unknown[] = {
        {{"frobnicate"}, "frobnicate"},
        {{"frobnicate", "x.gds", "-o", "y"}, "frobnicate"},
        {{"Extract", "a.gds"}, "Extract"},
    };
    for (const Unknown& u : unknown) {
        auto exit = exit_of(u.args);
        EXPECT_TRUE(exit.text.starts_with("error: unrecognized subcommand '" + std::string(u.word) + "'\n"))
            << exit.text;
    }
}

// Without options, extract writes YAML, has no output path and uses tolerance 1.
TEST(CliDefinition, ExtractTakesItsDefaults) {
    EXPECT_EQ(std::get<Extract>(command_of({"extract", "chip.gds"})),
              (Extract{"chip.gds", OutputFormat::Yaml, std::nullopt, 1}));
    // Options may come before the positional GDS path.
    EXPECT_EQ(std::get<Extract>(command_of({"extract", "-f", "json", "-o", "out.json", "-t", "5",
                                            "chip.gds"})),
              (Extract{"chip.gds", OutputFormat::Json, "out.json", 5}));
    // A path that starts with a dash comes after "--".
    EXPECT_EQ(std::get<Extract>(command_of({"extract", "--", "-chip.gds"})).gds, "-chip.gds");
}

// Leading zeros are read as decimal, so "010" is 10 and not octal 8. A sign is allowed, and "-0"
// is 0. INT64_MAX is the largest accepted value; one more is refused in the test above.
TEST(CliDefinition, ToleranceIsADecimalSixtyFourBitIntegerFromZero) {
    struct Case {
        const char* text;
        int64_t value;
    };
    const Case cases[] = {{"0", 0}, {"-0", 0}, {"+3", 3}, {"010", 10}, {"1", 1}, {"9223372036854775807", INT64_MAX}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::get<Extract>(command_of({"extract", "a.gds", "-t", c.text})).tolerance, c.value);
        EXPECT_EQ(std::get<Lvs>(command_of({"lvs", "a.gds", "s", "--tolerance", c.text})).tolerance,
                  c.value);
    }
    // The "--tolerance=7" form is accepted as well as a separate value.
    EXPECT_EQ(std::get<Extract>(command_of({"extract", "a.gds", "--tolerance=7"})).tolerance, 7);
    // The lvs tolerance is absent unless given, so that a given 1 wins over
    // a configured one; extract has no configuration and takes the default.
    EXPECT_EQ(std::get<Lvs>(command_of({"lvs", "a.gds", "s"})).tolerance, std::nullopt);
    EXPECT_EQ(std::get<Extract>(command_of({"extract", "a.gds"})).tolerance, 1);
    auto negative = exit_of({"lvs", "a.gds", "s", "-t", "-5"});
    // The message names the option, quotes the value and states the accepted range.
    EXPECT_TRUE(negative.text.starts_with(
        "error: --tolerance: invalid value '-5': expected a whole number of nanometres, 0 or more\n"))
        << negative.text;
}

TEST(CliDefinition, LvsValuesThatWouldBeSkippedAreUsageErrors) {
    // Each row: the option and its value; the parse stops with status 2,
    // naming the option, the value and the form expected.
    struct Case {
        const char* option;
        const char* value;
        const char* form;
    };
    // The expected descriptions each value check must print, one per option kind.
    const char* layer = "expected 'layer,datatype', two whole numbers from 0 to 65535, e.g. '1,0'";
    const char* pair = "expected 'layer1,datatype1:layer2,datatype2', whole numbers from 0 to 65535, e.g. '47,0:49,0'";
    const char* group =
        "expected 'auto' or 'COMPONENT:PORT1,PORT2,...' naming a component and at least two ports, e.g. 'pad:e1,e2'";
    const Case cases[] = {
        {"--short-layer", "1/0", layer},          // as KLayout and gdsfactory write layers
        {"--short-layer", "a,b", layer},
        {"--short-layer", "1,0,0", layer},
        {"--short-layer", "1", layer},
        {"--short-layer", "", layer},
        {"--short-layer", "99999999999,0", layer},
        {"--short-layer", "70000,0", layer},      // no GDS file holds such a layer
        {"--short-layer", "1,65536", layer},
        {"--short-layer", "-1,0", layer},
        {"--connected-layers", "1,0:2", pair},
        {"--connected-layers", "1,0", pair},
        {"--connected-layers", "1,0:2,0:3,0", pair},
        {"--connected-layers", "x,0:2,0", pair},
        {"--connected-layers", "1,0:70000,0", pair},
        {"--equivalent-ports", "pad", group},
        {"--equivalent-ports", "AUTO", group},
        {"--equivalent-ports", "pad:e1", group},
        {"--equivalent-ports", "pad:", group},
        {"--equivalent-ports", ":e1,e2", group},
        {"--equivalent-ports", "pad:e1,,e2", group},
        {"--equivalent-ports", "pad:,", group},
        {"--equivalent-ports", "pad:e1,", group},
    };
    for (const Case& c : cases) {
        auto exit = exit_of({"lvs", "c.gds", "s.yml", c.option, c.value});
        EXPECT_EQ(exit.status, 2) << c.option << " " << c.value;
        // The whole error line is fixed: option, quoted value, then the expected form.
        const std::string want =
            "error: " + std::string(c.option) + ": invalid value '" + c.value + "': " + c.form + "\n";
        EXPECT_TRUE(exit.text.starts_with(want)) << exit.text;
        EXPECT_NE(exit.text.find("Usage: zarvo lvs"), std::string::npos);
    }
    // The forms that parse, the largest GDS numbers among them.
    auto ok = std::get<Lvs>(command_of({"lvs", "c", "s", "--short-layer", " 65535 , +0 ", "--connected-layers",
                                        "1,0 : 2,0", "--equivalent-ports", " pad : e1 , e2 "}));
    EXPECT_EQ(ok.short_layers, (std::vector<std::string>{" 65535 , +0 "}));
    // "auto" is accepted with spaces around it but not in upper case, as the table above shows.
    EXPECT_EQ(std::get<Lvs>(command_of({"lvs", "c", "s", "--equivalent-ports", " auto "})).equivalent_ports,
              (std::vector<std::string>{" auto "}));
}

TEST(CliDefinition, ConvertAndExtractPorts) {
    EXPECT_EQ(std::get<Convert>(command_of({"convert", "in.pic.yml"})),
              (Convert{"in.pic.yml", OutputFormat::Yaml, std::nullopt}));
    EXPECT_EQ(std::get<ExtractPorts>(command_of({"extract-ports", "c.gds", "--format", "json"})),
              (ExtractPorts{"c.gds", OutputFormat::Json, std::nullopt}));
}

TEST(CliDefinition, SimplifyValues) {
    // The filter text is kept verbatim, spaces and case included. The schema defaults to Keep and
    // the format to YAML, with no output path and no flattening.
    EXPECT_EQ(std::get<Simplify>(command_of({"simplify", "in.yml", "--remove-twoports", " ALL"})),
              (Simplify{"in.yml", " ALL", OutputSchema::Keep, OutputFormat::Yaml, std::nullopt,
                        false}));
    auto s = std::get<Simplify>(command_of({"simplify", "in.yml", "--remove-twoports", "a, b,,c",
                                            "--output-format", "gf", "--flatten", "-f", "json",
                                            "-o", "o.json"}));
    // "gf" selects the Gdsfactory schema, and `--flatten` takes no value.
    EXPECT_EQ(s, (Simplify{"in.yml", "a, b,,c", OutputSchema::Gdsfactory, OutputFormat::Json,
                           "o.json", true}));
    EXPECT_EQ(std::get<Simplify>(command_of({"simplify", "i", "--remove-twoports", "x",
                                             "--output-format", "zarvo"}))
                  .output_format,
              OutputSchema::Zarvo);
}

TEST(CliDefinition, LvsValues) {
    auto plain = std::get<Lvs>(command_of({"lvs", "chip.gds", "a.pic.yml", "top:b.pic.yml"}));
    // Without options, lvs reports in lyrdb format, and the output, tolerance, layer lists, pin
    // switch and top cell are all left empty or unset.
    EXPECT_EQ(plain, (Lvs{"chip.gds", {"a.pic.yml", "top:b.pic.yml"}, ReportFormat::Lyrdb,
                          std::nullopt, std::nullopt, {}, {}, {}, false, std::nullopt}));

    // Schematic paths may be mixed with options; both positional runs collect into one schematics
    // list.
    auto full = std::get<Lvs>(command_of(
        {"lvs", "chip.gds", "a.yml", "--short-layer", "1,0", "-f", "json", "b.yml",
         "--short-layer", " 2, 0", "--connected-layers", "1,0:2,0", "--equivalent-ports", "auto",
         "--equivalent-ports", "pad:e1,e2", "--no-use-pins", "--top-cell", "chip", "-t", "7",
         "-o", "r.json"}));
    EXPECT_EQ(full.layout, "chip.gds");
    EXPECT_EQ(full.schematics, (std::vector<std::string>{"a.yml", "b.yml"}));
    EXPECT_EQ(full.format, ReportFormat::Json);
    EXPECT_EQ(full.output, std::filesystem::path("r.json"));
    EXPECT_EQ(full.tolerance, 7);
    // Commas and colons inside a value do not split it.
    EXPECT_EQ(full.short_layers, (std::vector<std::string>{"1,0", " 2, 0"}));
    EXPECT_EQ(full.connected_layers, (std::vector<std::string>{"1,0:2,0"}));
    // Both reach the record; refusing the mix is the run's task.
    EXPECT_EQ(full.equivalent_ports, (std::vector<std::string>{"auto", "pad:e1,e2"}));
    EXPECT_TRUE(full.no_use_pins);
    EXPECT_EQ(full.top_cell, "chip");
    // An empty top cell is kept as an empty string, which is different from the unset default.
    EXPECT_EQ(std::get<Lvs>(command_of({"lvs", "c", "s", "--top-cell", ""})).top_cell, "");
    // One value per occurrence: what follows is a schematic.
    auto one = std::get<Lvs>(command_of({"lvs", "c", "s", "--short-layer", "1,0", "2,0"}));
    EXPECT_EQ(one.short_layers, (std::vector<std::string>{"1,0"}));
    EXPECT_EQ(one.schematics, (std::vector<std::string>{"s", "2,0"}));
}

TEST(CliDefinition, FromMatchesNeedsASubcommand) {
    auto app = cli_command();
    // An app that has not been parsed has no chosen subcommand, so filling the record fails.
    auto cli = cli_from_matches(*app);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().kind, CliErrorKind::MissingSubcommand);
    EXPECT_EQ(cli.error().message, "a subcommand is required but one was not provided");

    // The help subcommand is handled before the record is filled.
    auto with_help = cli_command();
    // CLI11's vector overload of parse reads its arguments in reverse order, last argument first;
    // a single word is the same either way.
    with_help->parse(std::vector<std::string>{"help"});
    auto refused = cli_from_matches(*with_help);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, CliErrorKind::InvalidSubcommand);
    EXPECT_EQ(refused.error().message, "the subcommand 'help' wasn't recognized");
}

TEST(CliDefinition, EachCallBuildsANewDefinition) {
    auto first = cli_command();
    // Reversed for CLI11, this is "extract a.gds". It must leave the second definition untouched.
    first->parse(std::vector<std::string>{"a.gds", "extract"});
    auto second = cli_command();
    EXPECT_NE(first.get(), second.get());
    // With no filter, get_subcommands returns only the subcommands that were parsed. The call with
    // an empty filter below returns all of them in declaration order.
    EXPECT_TRUE(second->get_subcommands().empty());
    EXPECT_EQ(second->get_name(), "zarvo");
    EXPECT_EQ(second->get_description(), "Zarvo - A simple LVS tool for GDSFactory");
    std::vector<std::string> names;
    for (const CLI::App* sub : second->get_subcommands({})) names.push_back(sub->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"extract", "convert", "extract-ports", "simplify",
                                               "lvs", "help"}));
}

TEST(CliDefinition, ToleranceDefaultTextIsFormattedOnce) {
    const std::string* seen[2] = {};
    // Both threads must receive the address of the same string, so the default text exists once
    // and is shared.
    std::thread a([&] { seen[0] = &tolerance_default_text(); });
    std::thread b([&] { seen[1] = &tolerance_default_text(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(*seen[0], "1");
}

TEST(CliHelp, ShowsEveryDeclaredNameValueNameDefaultAndText) {
    // Checks the help text against each subcommand's declared arguments, so help cannot drift from
    // the specs.
    for (const CommandSpec& spec : subcommand_specs()) {
        std::string help = command_help_text(spec);
        EXPECT_TRUE(help.starts_with(std::string(spec.about) + "\n")) << spec.name;
        for (const ArgSpec& arg : spec.args) {
            EXPECT_NE(help.find(arg.help), std::string::npos) << spec.name << " " << arg.id;
            if (!arg.value_name.empty()) {
                EXPECT_NE(help.find("<" + std::string(arg.value_name) + ">"), std::string::npos)
                    << arg.id;
            }
            if (!arg.long_name.empty()) {
                EXPECT_NE(help.find("--" + std::string(arg.long_name)), std::string::npos);
            }
            std::string def = default_text_of(arg);
            // An empty default text means the argument shows no default.
            if (!def.empty()) {
                EXPECT_NE(help.find("[default: " + def + "]"), std::string::npos) << arg.id;
            }
            for (const PossibleValue& v : possible_values_of(arg.type)) {
                EXPECT_NE(help.find(v.text), std::string::npos) << arg.id;
                EXPECT_NE(help.find(v.help), std::string::npos) << arg.id;
            }
        }
        EXPECT_NE(help.find("-h, --help"), std::string::npos);
        // Only the top level offers `--version`, matching the refusal of "extract a.gds
        // --version".
        EXPECT_EQ(help.find("--version"), std::string::npos) << spec.name;
    }
    std::string top = top_help_text();
    EXPECT_TRUE(top.starts_with("Zarvo - A simple LVS tool for GDSFactory\n"));
    for (const char* name : {"extract", "convert", "extract-ports", "simplify", "lvs", "help",
                             "--version", "--help"}) {
        EXPECT_NE(top.find(name), std::string::npos) << name;
    }
    // A required option appears in the usage line with its value name, before the positionals.
    EXPECT_EQ(usage_line(find_command_spec("simplify")),
              "Usage: zarvo simplify [OPTIONS] --remove-twoports <FILTER> <INPUT>");
    EXPECT_EQ(usage_line(find_command_spec("lvs")),
              "Usage: zarvo lvs [OPTIONS] <LAYOUT> <SCHEMATICS>...");
}

// A value of the argument's type that differs from its default.
std::string sample_value(const ArgSpec& arg) {
    switch (arg.type) {
        case ValueType::Path: return "given.txt";
        case ValueType::Tolerance: return "5";
        case ValueType::ShortLayer: return "1,0";
        case ValueType::ConnectedLayers: return "1,0:2,0";
        case ValueType::EquivalentPorts: return "pad:e1,e2";
        case ValueType::OutputFormat: return "json";
        case ValueType::ReportFormat: return "json";
        case ValueType::OutputSchema: return "gf";
        // Text values accept any word, and flags never receive one, since the loop below adds a
        // value only to options that are not flags; "1,0" serves both.
        case ValueType::Text:
        case ValueType::Bool: break;
    }
    return "1,0";
}

ParseOutcome parse_args(const std::vector<std::string>& rest) {
    std::vector<std::string> args{"zarvo"};
    // Unlike `parse`, this takes a built vector, because the option forms here are made at run
    // time.
    args.insert(args.end(), rest.begin(), rest.end());
    return parse_command_line(args);
}

TEST(CliDefinition, EveryDeclaredOptionParsesInEachOfItsForms) {
    for (const CommandSpec& spec : subcommand_specs()) {
        // The least a command line of the subcommand needs.
        std::vector<std::string> base{std::string(spec.name)};
        for (const ArgSpec& arg : spec.args) {
            if (arg.kind == ArgKind::Positional) base.push_back(sample_value(arg));
            else if (arg.required) base.insert(base.end(), {lookup_name(arg), sample_value(arg)});
        }
        ParseOutcome plain = parse_args(base);
        ASSERT_TRUE(std::holds_alternative<Cli>(plain)) << spec.name << ": " << std::get<ParseExit>(plain).text;
        // The record parsed from the minimal line, used as the baseline for each option.
        const CliCommand without = std::get<Cli>(plain).command;

        for (const ArgSpec& arg : spec.args) {
            if (arg.kind == ArgKind::Positional || arg.required) continue;
            // The long form is always tried; the short form is tried only when one is declared.
            std::vector<std::string> forms{"--" + std::string(arg.long_name)};
            if (arg.short_name != '\0') forms.push_back(std::string("-") + arg.short_name);
            std::optional<CliCommand> first;
            for (const std::string& form : forms) {
                std::vector<std::string> args = base;
                args.push_back(form);
                // A flag is given alone; any other option is followed by its sample value.
                if (arg.kind != ArgKind::Flag) args.push_back(sample_value(arg));
                ParseOutcome outcome = parse_args(args);
                ASSERT_TRUE(std::holds_alternative<Cli>(outcome))
                    << spec.name << " " << form << ": " << std::get<ParseExit>(outcome).text;
                const CliCommand& with = std::get<Cli>(outcome).command;
                // The value lands in the command, and both forms put it in the same place.
                EXPECT_NE(with, without) << spec.name << " " << form;
                // The first form parsed becomes the reference, and every later form must give the
                // same record.
                if (first) EXPECT_EQ(with, *first) << spec.name << " " << form;
                else first = with;
            }
        }
    }
}

TEST(CliHelp, ListsEveryOptionWithItsShortForm) {
    for (const CommandSpec& spec : subcommand_specs()) {
        const std::string help = command_help_text(spec);
        for (const ArgSpec& arg : spec.args) {
            if (arg.kind == ArgKind::Positional) continue;
            const std::string long_form = "--" + std::string(arg.long_name);
            // A short form is listed as "  -x, --long". A long-only option is indented six spaces,
            // so that long names line up in one column.
            const std::string listed = arg.short_name != '\0'
                                           ? "  -" + std::string(1, arg.short_name) + ", " + long_form
                                           : "      " + long_form;
            EXPECT_NE(help.find(listed), std::string::npos) << spec.name << " " << listed;
        }
    }
}
