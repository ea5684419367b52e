#include "cli/cli_spec.hpp"

#include "cli/cli_definition.hpp"

namespace zarvo::cli {

namespace {

using enum ArgKind;

constexpr ArgSpec kGds{"gds", Positional, '\0', "", "GDS", ValueType::Path, true, false,
                       DefaultKind::None, "", "Path to the GDS file"};
constexpr ArgSpec kInput{"input", Positional, '\0', "", "INPUT", ValueType::Path, true, false,
                         DefaultKind::None, "", "Path to the input netlist (.pic.yml)"};
constexpr ArgSpec kFormat{"format", Single, 'f', "format", "FORMAT", ValueType::OutputFormat,
                          false, false, DefaultKind::Text, "yaml", "Output format"};
constexpr ArgSpec kOutput{"output", Single, 'o', "output", "OUTPUT", ValueType::Path, false,
                          false, DefaultKind::None, "", "Output file (stdout if not specified)"};
constexpr ArgSpec kTolerance{"tolerance", Single, 't', "tolerance", "TOLERANCE",
                             ValueType::Int64, false, false, DefaultKind::Tolerance, "",
                             "Port matching tolerance in nanometers"};

constexpr ArgSpec kExtractArgs[] = {kGds, kFormat, kOutput, kTolerance};
constexpr ArgSpec kConvertArgs[] = {kInput, kFormat, kOutput};
constexpr ArgSpec kExtractPortsArgs[] = {kGds, kFormat, kOutput};

constexpr ArgSpec kSimplifyArgs[] = {
    kInput,
    {"remove_twoports", Single, '\0', "remove-twoports", "FILTER", ValueType::Text, true, false,
     DefaultKind::None, "",
     "Remove 2-port instances: \"all\" or comma-separated component names"},
    {"output_format", Single, '\0', "output-format", "OUTPUT_FORMAT", ValueType::OutputSchema,
     false, false, DefaultKind::Text, "keep",
     "Output netlist schema: zarvo, gdsfactory (alias: gf), or keep (default: auto-detect)"},
    {"format", Single, 'f', "format", "FORMAT", ValueType::OutputFormat, false, false,
     DefaultKind::Text, "yaml", "Serialization format"},
    kOutput,
    {"flatten", Flag, '\0', "flatten", "", ValueType::Bool, false, false, DefaultKind::None, "",
     "Flatten hierarchical netlist before simplification"},
};

constexpr ArgSpec kLvsArgs[] = {
    {"layout", Positional, '\0', "", "LAYOUT", ValueType::Path, true, false, DefaultKind::None,
     "", "Path to layout GDS file"},
    {"schematics", Positional, '\0', "", "SCHEMATICS", ValueType::Text, true, true,
     DefaultKind::None, "", "Schematic netlist(s) as \"path\" or \"name:path\" (.pic.yml)"},
    {"format", Single, 'f', "format", "FORMAT", ValueType::ReportFormat, false, false,
     DefaultKind::Text, "lyrdb", "Output format"},
    kOutput,
    kTolerance,
    {"short_layers", Repeatable, '\0', "short-layer", "LAYER,DTYPE", ValueType::Text, false,
     false, DefaultKind::None, "",
     "Layers to check for geometric shorts (format: \"layer,datatype\" e.g., \"1,0\") Can be "
     "specified multiple times for multiple layers"},
    {"connected_layers", Repeatable, '\0', "connected-layers", "L1,D1:L2,D2", ValueType::Text,
     false, false, DefaultKind::None, "",
     "Connected layer pairs for cross-layer short detection (format: "
     "\"layer1,dtype1:layer2,dtype2\" e.g., \"1,0:2,0\") Can be specified multiple times"},
    {"equivalent_ports", Repeatable, '\0', "equivalent-ports", "auto | COMPONENT:PORT1,PORT2,...",
     ValueType::Text, false, false, DefaultKind::None, "",
     "Equivalent port groups. Either the literal \"auto\" (derive groups from GDS polygon "
     "geometry \u2014 requires --short-layer or --connected-layers), or one or more explicit "
     "groups in the form \"component:port1,port2,...\" (e.g. \"pad:e1,e2,e3,e4\"). The "
     "\"auto\" value is mutually exclusive with explicit groups"},
    {"no_use_pins", Flag, '\0', "no-use-pins", "", ValueType::Bool, false, false,
     DefaultKind::None, "",
     "Disable reading pin metadata from GDS for equivalent port groups. Pin-based groups are "
     "enabled by default when the GDS contains kfactory pin metadata"},
    {"top_cell", Single, '\0', "top-cell", "TOP_CELL", ValueType::Text, false, false,
     DefaultKind::None, "", "Override top cell name for hierarchical schematics"},
};

constexpr CommandSpec kSubcommands[] = {
    {"extract", "Extract netlist from a GDS file", kExtractArgs},
    {"convert", "Convert a gf-netlist (.pic.yml) to zarvo-netlist format", kConvertArgs},
    {"extract-ports", "Extract component port table from a GDS file", kExtractPortsArgs},
    {"simplify", "Simplify a netlist by removing 2-port routing instances", kSimplifyArgs},
    {"lvs", "Run LVS comparison between schematic and layout", kLvsArgs},
};

constexpr ArgSpec kHelpArgs[] = {
    {"command", Positional, '\0', "", "COMMAND", ValueType::Text, false, true, DefaultKind::None,
     "", "Print help for the subcommand(s)"},
};

constexpr CommandSpec kHelpCommand{
    "help", "Print this message or the help of the given subcommand(s)", kHelpArgs};

}  // namespace

std::span<const CommandSpec> subcommand_specs() { return kSubcommands; }

const CommandSpec& help_command_spec() { return kHelpCommand; }

const CommandSpec* find_command_spec(std::string_view name) {
    for (const CommandSpec& spec : kSubcommands) {
        if (spec.name == name) return &spec;
    }
    if (name == kHelpCommand.name) return &kHelpCommand;
    return nullptr;
}

std::string default_text_of(const ArgSpec& arg) {
    switch (arg.default_kind) {
        case DefaultKind::Text: return std::string(arg.default_text);
        case DefaultKind::Tolerance: return tolerance_default_text();
        case DefaultKind::None: break;
    }
    return {};
}

std::span<const PossibleValue> possible_values_of(ValueType type) {
    switch (type) {
        case ValueType::OutputFormat: return output_format_values();
        case ValueType::ReportFormat: return report_format_values();
        case ValueType::OutputSchema: return output_schema_values();
        default: return {};
    }
}

std::string lookup_name(const ArgSpec& arg) {
    if (arg.kind == ArgKind::Positional) return std::string(arg.id);
    return "--" + std::string(arg.long_name);
}

}  // namespace zarvo::cli
