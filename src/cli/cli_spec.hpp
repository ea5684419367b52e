// The declaration table behind the command line: every command and argument
// with its form, value name, type, default and help. The CLI11 definition
// and the help text are both built from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/value_enums.hpp"

namespace zarvo::cli {

enum class ArgKind {
    Positional,  // one value, exactly once (or every remaining value when `many`)
    Single,      // an option taking one value, at most once
    Repeatable,  // an option taking one value per occurrence, any number of times
    Flag,        // an option taking no value, at most once
};

// Tolerance: a signed 64-bit decimal, 0 or more. ShortLayer, ConnectedLayers,
// EquivalentPorts: texts that the parser checks with the lvs value parsers.
enum class ValueType {
    Path,
    Text,
    Tolerance,
    OutputFormat,
    ReportFormat,
    OutputSchema,
    Bool,
    ShortLayer,
    ConnectedLayers,
    EquivalentPorts
};

enum class DefaultKind { None, Text, Tolerance };

// One argument. Rows are written with designated initialisers; a field left
// out takes the default here.
struct ArgSpec {
    std::string_view id;
    ArgKind kind;
    char short_name = '\0';          // '\0': no short form
    std::string_view long_name = {};  // empty for positionals
    std::string_view value_name = {};
    ValueType type = ValueType::Text;
    bool required = false;
    bool many = false;  // a positional that takes every remaining value
    DefaultKind default_kind = DefaultKind::None;
    std::string_view default_text = {};  // with DefaultKind::Text
    std::string_view help = {};
};

struct CommandSpec {
    std::string_view name;
    std::string_view about;
    std::span<const ArgSpec> args;
};

inline constexpr std::string_view kProgramName = "zarvo";
inline constexpr std::string_view kVersion = "0.2.1";
inline constexpr std::string_view kAbout = "Zarvo - A simple LVS tool for GDSFactory";

// extract, convert, extract-ports, simplify, lvs, in this order.
std::span<const CommandSpec> subcommand_specs();
// The help subcommand of the top command.
const CommandSpec& help_command_spec();
// One of the five subcommands or help; nullptr for any other name.
const CommandSpec* find_command_spec(std::string_view name);

// The default text of an argument; empty when it has none.
std::string default_text_of(const ArgSpec& arg);
// The words an enum-typed argument accepts; empty for other types.
std::span<const PossibleValue> possible_values_of(ValueType type);

// The CLI11 lookup name of an argument: the id of a positional, "--long" of an option.
std::string lookup_name(const ArgSpec& arg);

}  // namespace zarvo::cli
