/*
 * Holds the command-line declaration as constexpr tables: each subcommand is a CommandSpec whose
 * args span a static ArgSpec array. Rows shared by several commands (GDS path, format, output,
 * tolerance) are defined once and copied into each array. The remaining functions look things up
 * in these tables: a command by name, an argument's default text, its accepted words and its CLI11
 * lookup name. Because the arrays are namespace-scope constexpr objects, the spans returned stay
 * valid for the whole program.
 */
#include "cli/cli_spec.hpp"

#include "cli/cli_definition.hpp"

namespace zarvo::cli {

namespace {

using enum ArgKind;

// Used by extract and extract-ports; convert and simplify take kInput instead.
constexpr ArgSpec kGds{.id = "gds", .kind = Positional, .value_name = "GDS", .type = ValueType::Path,
                       .required = true, .help = "Path to the GDS file"};
constexpr ArgSpec kInput{.id = "input", .kind = Positional, .value_name = "INPUT", .type = ValueType::Path,
                         .required = true, .help = "Path to the input netlist (.pic.yml)"};
// Shared by extract, convert and extract-ports; simplify and lvs declare their own format rows,
// lvs with ValueType::ReportFormat and default "lyrdb".
constexpr ArgSpec kFormat{.id = "format", .kind = Single, .short_name = 'f', .long_name = "format",
                          .value_name = "FORMAT", .type = ValueType::OutputFormat, .default_kind = DefaultKind::Text,
                          .default_text = "yaml", .help = "Output format"};
// No default: an absent --output, or "-" as settle_output treats it, means standard output.
constexpr ArgSpec kOutput{.id = "output", .kind = Single, .short_name = 'o', .long_name = "output",
                          .value_name = "OUTPUT", .type = ValueType::Path,
                          .help = "Output file (stdout if not specified)"};
// DefaultKind::Tolerance makes default_text_of ask tolerance_default_text for the shown default
// instead of storing fixed text here.
constexpr ArgSpec kTolerance{.id = "tolerance", .kind = Single, .short_name = 't', .long_name = "tolerance",
                             .value_name = "TOLERANCE", .type = ValueType::Tolerance,
                             .default_kind = DefaultKind::Tolerance, .help = "Port matching tolerance in nanometers"};

// Array order is the order the arguments are declared in; positionals come first in every array.
constexpr ArgSpec kExtractArgs[] = {kGds, kFormat, kOutput, kTolerance};
constexpr ArgSpec kConvertArgs[] = {kInput, kFormat, kOutput};
constexpr ArgSpec kExtractPortsArgs[] = {kGds, kFormat, kOutput};

// --remove-twoports is a required option with plain Text type, so any text gets through parsing;
// parse_twoport_filter reads it when simplify runs.
constexpr ArgSpec kSimplifyArgs[] = {
    kInput,
    {.id = "remove_twoports", .kind = Single, .long_name = "remove-twoports", .value_name = "FILTER",
     .required = true, .help = "Remove 2-port instances: \"all\" or comma-separated component names"},
    {.id = "output_format", .kind = Single, .long_name = "output-format", .value_name = "OUTPUT_FORMAT",
     .type = ValueType::OutputSchema, .default_kind = DefaultKind::Text, .default_text = "keep",
     .help = "Output netlist schema: zarvo, gdsfactory (alias: gf), or keep (default: auto-detect)"},
    {.id = "format", .kind = Single, .short_name = 'f', .long_name = "format", .value_name = "FORMAT",
     .type = ValueType::OutputFormat, .default_kind = DefaultKind::Text, .default_text = "yaml",
     .help = "Serialization format"},
    kOutput,
    {.id = "flatten", .kind = Flag, .long_name = "flatten", .type = ValueType::Bool,
     .help = "Flatten hierarchical netlist before simplification"},
};

// The layout positional comes before the many-valued schematics positional, which takes every
// value left over, so at least one schematic must follow the layout.
constexpr ArgSpec kLvsArgs[] = {
    {.id = "layout", .kind = Positional, .value_name = "LAYOUT", .type = ValueType::Path, .required = true,
     .help = "Path to layout GDS file"},
    {.id = "schematics", .kind = Positional, .value_name = "SCHEMATICS", .required = true, .many = true,
     .help = "Schematic netlist(s) as \"path\" or \"name:path\" (.pic.yml)"},
    {.id = "format", .kind = Single, .short_name = 'f', .long_name = "format", .value_name = "FORMAT",
     .type = ValueType::ReportFormat, .default_kind = DefaultKind::Text, .default_text = "lyrdb",
     .help = "Output format"},
    kOutput,
    kTolerance,
    {.id = "short_layers", .kind = Repeatable, .long_name = "short-layer", .value_name = "LAYER,DTYPE",
     .type = ValueType::ShortLayer,
     .help = "Layers to check for geometric shorts (format: \"layer,datatype\" e.g., \"1,0\") Can be "
             "specified multiple times for multiple layers"},
    {.id = "connected_layers", .kind = Repeatable, .long_name = "connected-layers", .value_name = "L1,D1:L2,D2",
     .type = ValueType::ConnectedLayers,
     .help = "Connected layer pairs for cross-layer short detection (format: "
             "\"layer1,dtype1:layer2,dtype2\" e.g., \"1,0:2,0\") Can be specified multiple times"},
    {.id = "equivalent_ports", .kind = Repeatable, .long_name = "equivalent-ports",
     .value_name = "auto | COMPONENT:PORT1,PORT2,...", .type = ValueType::EquivalentPorts,
     .help = "Equivalent port groups. Either the literal \"auto\" (derive groups from GDS polygon "
             "geometry \u2014 requires --short-layer or --connected-layers), or one or more explicit "
             "groups in the form \"component:port1,port2,...\" (e.g. \"pad:e1,e2,e3,e4\"). The "
             "\"auto\" value is mutually exclusive with explicit groups"},
    {.id = "no_use_pins", .kind = Flag, .long_name = "no-use-pins", .type = ValueType::Bool,
     .help = "Disable reading pin metadata from GDS for equivalent port groups. Pin-based groups are "
             "enabled by default when the GDS contains kfactory pin metadata"},
    {.id = "top_cell", .kind = Single, .long_name = "top-cell", .value_name = "TOP_CELL",
     .help = "Override top cell name for hierarchical schematics"},
};

// find_command_spec searches these five rows before help, and subcommand_specs returns them in
// this order.
constexpr CommandSpec kSubcommands[] = {
    {"extract", "Extract netlist from a GDS file", kExtractArgs},
    {"convert", "Convert a gf-netlist (.pic.yml) to zarvo-netlist format", kConvertArgs},
    {"extract-ports", "Extract component port table from a GDS file", kExtractPortsArgs},
    {"simplify", "Simplify a netlist by removing 2-port routing instances", kSimplifyArgs},
    {"lvs", "Run LVS comparison between schematic and layout", kLvsArgs},
};

// Declared many so that extra names parse; help_subcommand then refuses any name after the first.
constexpr ArgSpec kHelpArgs[] = {
    {.id = "command", .kind = Positional, .value_name = "COMMAND", .many = true,
     .help = "Print help for the subcommand(s)"},
};

constexpr CommandSpec kHelpCommand{
    "help", "Print this message or the help of the given subcommand(s)", kHelpArgs};

}  // namespace

std::span<const CommandSpec> subcommand_specs() { return kSubcommands; }

const CommandSpec& help_command_spec() { return kHelpCommand; }

// Linear search by exact name; nullptr is what lets callers report an unrecognized subcommand.
const CommandSpec* find_command_spec(std::string_view name) {
    for (const CommandSpec& spec : kSubcommands) {
        if (spec.name == name) return &spec;
    }
    if (name == kHelpCommand.name) return &kHelpCommand;
    return nullptr;
}

// Only DefaultKind::Text reads default_text; None, and any value the switch does not name, falls
// through to an empty string.
std::string default_text_of(const ArgSpec& arg) {
    switch (arg.default_kind) {
        case DefaultKind::Text: return std::string(arg.default_text);
        case DefaultKind::Tolerance: return tolerance_default_text();
        case DefaultKind::None: break;
    }
    return {};
}

// Only the three word-valued types have lists; Path, Tolerance, the lvs value types and the rest
// get an empty span.
std::span<const PossibleValue> possible_values_of(ValueType type) {
    switch (type) {
        case ValueType::OutputFormat: return output_format_values();
        case ValueType::ReportFormat: return report_format_values();
        case ValueType::OutputSchema: return output_schema_values();
        default: return {};
    }
}

// For example, kOutput gives "--output" and the schematics row gives "schematics", its id, since
// positionals have no long name.
std::string lookup_name(const ArgSpec& arg) {
    if (arg.kind == ArgKind::Positional) return std::string(arg.id);
    return "--" + std::string(arg.long_name);
}

}  // namespace zarvo::cli
