/*
 * Builds the CLI11 command tree from declarative specs and reads a parsed tree back into typed
 * command records. cli_command adds each subcommand from its CommandSpec. Each ArgSpec becomes an
 * option or a flag with its value check, default and help, and help output is routed through the
 * spec-based help text. After the caller parses, cli_from_matches takes the first selected
 * subcommand, and fill copies the declared arguments into the matching record. It parses numbers
 * and enum values from the given text or from the default. Every id that fill reads must be
 * declared in the spec, or the process aborts.
 */
#include "cli/cli_definition.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <type_traits>

#include "cli/cli_spec.hpp"
#include "cli/help_text.hpp"
#include "cli/text_values.hpp"

namespace zarvo::cli {

namespace {

// A decimal integer with an optional sign, over the whole signed 64-bit
// range. CLI11's own integer reading would also take hex and octal forms.
std::optional<int64_t> parse_i64(std::string_view text) {
    // from_chars does not accept a leading plus, so it is stripped first. A lone "+" and "+-5" are
    // refused so that the sign cannot be doubled.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == '-') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12abc" and "" fail. An out-of-range value such as
    // "9223372036854775808" sets an error code and fails too.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string possible_values_text(std::span<const PossibleValue> values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        // Example: the values a, b and c give "a, b, c".
        if (i) out += ", ";
        out += values[i].text;
    }
    return out;
}

// The check of a text value: empty when it passes, else what was expected.
std::string text_value_problem(ValueType type, const std::string& value) {
    switch (type) {
        case ValueType::Tolerance: {
            auto v = parse_i64(value);
            // Negative numbers are rejected; "0" passes.
            if (v && *v >= 0) return {};
            return "expected a whole number of nanometres, 0 or more";
        }
        case ValueType::ShortLayer: {
            auto v = parse_short_layer(value);
            return v ? std::string() : v.error();
        }
        case ValueType::ConnectedLayers: {
            auto v = parse_connected_layers(value);
            return v ? std::string() : v.error();
        }
        // nullopt means no problem and becomes the empty string that marks a pass.
        case ValueType::EquivalentPorts: return equivalent_ports_value_problem(value).value_or(std::string());
        default: return {};
    }
}

// This must list the same types that text_value_problem checks; any type left out would be checked
// against its possible values instead.
bool has_text_check(ValueType type) {
    return type == ValueType::Tolerance || type == ValueType::ShortLayer || type == ValueType::ConnectedLayers ||
           type == ValueType::EquivalentPorts;
}

CLI::Validator value_check(ValueType type) {
    if (has_text_check(type)) {
        // CLI11 treats an empty returned string as success and any other string as the error
        // message.
        return CLI::Validator(
            [type](std::string& value) -> std::string {
                std::string problem = text_value_problem(type, value);
                if (problem.empty()) return {};
                return "invalid value '" + value + "': " + problem;
            },
            "", "value");
    }
    // Every other type is checked against its listed values with the app's format-name matching.
    auto values = possible_values_of(type);
    return CLI::Validator(
        [values](std::string& value) -> std::string {
            if (app::match_format_name(values, value)) return {};
            return "invalid value '" + value + "' [possible values: " +
                   possible_values_text(values) + "]";
        },
        "", "possible values");
}

std::string option_names(const ArgSpec& arg) {
    std::string names;
    // Example: short name 'o' with long name "output" gives "-o,--output", CLI11's comma-separated
    // name list.
    if (arg.short_name != '\0') {
        names += '-';
        names += arg.short_name;
        names += ',';
    }
    names += "--";
    names += arg.long_name;
    return names;
}

void add_argument(CLI::App& command, const ArgSpec& arg) {
    CLI::Option* opt = nullptr;
    switch (arg.kind) {
        case ArgKind::Positional:
            opt = command.add_option(std::string(arg.id));
            // A "many" positional takes one value up to CLI11's maximum and keeps all of them.
            if (arg.many) {
                opt->expected(1, CLI::detail::expected_max_vector_size);
                opt->allow_extra_args(true);
                opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            } else {
                opt->expected(1);
            }
            break;
        case ArgKind::Single:
            opt = command.add_option(option_names(arg));
            opt->expected(1);
            // Giving a single option twice is an error rather than letting one value win.
            opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
            break;
        case ArgKind::Repeatable:
            opt = command.add_option(option_names(arg));
            opt->expected(1);
            // Each occurrence takes exactly one value, and TakeAll collects repeats, so "--x a --x
            // b" keeps both a and b.
            opt->allow_extra_args(false);
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            break;
        case ArgKind::Flag:
            opt = command.add_flag(option_names(arg));
            opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
            // This refuses flag forms that carry a value, such as "--flag=false".
            opt->disable_flag_override();
            break;
    }
    opt->description(std::string(arg.help));
    if (!arg.value_name.empty()) opt->type_name(std::string(arg.value_name));
    if (arg.required) opt->required();
    std::string def = default_text_of(arg);
    // Only a non-empty default is set, so an empty default string later means there is no default.
    if (!def.empty()) opt->default_str(def);
    // A check is attached only when there is something to check; otherwise any text is accepted.
    if (has_text_check(arg.type) || !possible_values_of(arg.type).empty()) {
        opt->check(value_check(arg.type));
    }
}

std::string render_help(const CLI::App* app) {
    // The top command has no parent and gets the top help. A subcommand without a spec falls back
    // to the top help too.
    if (app->get_parent() == nullptr) return top_help_text();
    const CommandSpec* spec = find_command_spec(app->get_name());
    return spec ? command_help_text(*spec) : top_help_text();
}

void add_subcommand(CLI::App& top, const CommandSpec& spec) {
    CLI::App* sub = top.add_subcommand(std::string(spec.name), std::string(spec.about));
    // The subcommand's help replaces CLI11's formatter with the spec-based text.
    sub->formatter_fn([](const CLI::App* a, std::string, CLI::AppFormatMode) { return render_help(a); });
    for (const ArgSpec& arg : spec.args) add_argument(*sub, arg);
}

// ---------------------------------------------------------------------------
// Reading the matches

struct Matches {
    // Matches holds a reference, so it must not outlive the parsed App.
    const CLI::App& command;

    CliError missing(const ArgSpec& arg) const {
        return {CliErrorKind::MissingRequiredArgument,
                "the following required argument was not provided: " + std::string(arg.id)};
    }

    const CLI::Option* option(const ArgSpec& arg) const {
        // This lookup does not throw: an undeclared name gives null, which callers treat as
        // absent.
        return command.get_option_no_throw(lookup_name(arg));
    }

    // The given value, else the default text; nullopt when there is neither.
    std::optional<std::string> text(const ArgSpec& arg) const {
        const CLI::Option* opt = option(arg);
        if (!opt) return std::nullopt;
        // Only the first given value is used here.
        if (!opt->results().empty()) return opt->results().front();
        if (!opt->get_default_str().empty()) return opt->get_default_str();
        return std::nullopt;
    }

    std::vector<std::string> texts(const ArgSpec& arg) const {
        const CLI::Option* opt = option(arg);
        if (!opt) return {};
        return opt->results();
    }
};

// A linear search over the spec's arguments, with ids compared exactly.
const ArgSpec& arg_of(const CommandSpec& spec, std::string_view id) {
    for (const ArgSpec& arg : spec.args) {
        if (arg.id == id) return arg;
    }
    // The field lists below name only declared ids.
    std::abort();
}

template <class T>
std::expected<T, CliError> required_value(const Matches& m, const CommandSpec& spec,
                                          std::string_view id) {
    const ArgSpec& arg = arg_of(spec, id);
    // A flag is read by its count, so a declared flag is never missing: when it is absent the
    // result is false.
    if constexpr (std::is_same_v<T, bool>) {
        const CLI::Option* opt = m.option(arg);
        if (!opt) return std::unexpected(m.missing(arg));
        return opt->count() > 0;
    } else {
        auto text = m.text(arg);
        if (!text) return std::unexpected(m.missing(arg));
        std::optional<T> value;
        if constexpr (std::is_same_v<T, std::filesystem::path>) value = std::filesystem::path(*text);
        else if constexpr (std::is_same_v<T, std::string>) value = *text;
        else if constexpr (std::is_same_v<T, int64_t>) value = parse_i64(*text);
        else if constexpr (std::is_same_v<T, OutputFormat>) value = parse_output_format(*text);
        else if constexpr (std::is_same_v<T, ReportFormat>) value = parse_report_format(*text);
        else if constexpr (std::is_same_v<T, OutputSchema>) value = parse_output_schema(*text);
        // A text that does not parse as T is reported with the same missing-argument error.
        if (!value) return std::unexpected(m.missing(arg));
        return std::move(*value);
    }
}

// The number given on the command line, not the default: nullopt when absent.
std::optional<int64_t> given_number(const Matches& m, const CommandSpec& spec, std::string_view id) {
    // Only given results are read and the default is ignored, so an untyped option gives nullopt.
    const CLI::Option* opt = m.option(arg_of(spec, id));
    if (!opt || opt->results().empty()) return std::nullopt;
    // A given text that does not parse also gives nullopt.
    return parse_i64(opt->results().front());
}

template <class T>
std::optional<T> optional_value(const Matches& m, const CommandSpec& spec, std::string_view id) {
    auto text = m.text(arg_of(spec, id));
    if (!text) return std::nullopt;
    // T is built straight from the text, which may be the default text.
    return T(*text);
}

std::vector<std::string> list_value(const Matches& m, const CommandSpec& spec,
                                    std::string_view id) {
    // Every occurrence, in order; empty when none was given or the option is not found.
    return m.texts(arg_of(spec, id));
}

// Takes each expected into `out`, stopping at the first error.
#define ZARVO_TAKE(field, expr)                              \
    do {                                                     \
        auto taken = (expr);                                 \
        if (!taken) return std::unexpected(taken.error());   \
        field = std::move(*taken);                           \
    } while (0)

// Every name handled here must have a CommandSpec, because spec is dereferenced directly.
std::expected<CliCommand, CliError> fill(const CLI::App& sub) {
    const std::string& name = sub.get_name();
    const CommandSpec* spec = find_command_spec(name);
    Matches m{sub};
    // Fields are filled in order, and the first one that fails ends the fill with its error.
    if (name == "extract") {
        Extract c;
        ZARVO_TAKE(c.gds, required_value<std::filesystem::path>(m, *spec, "gds"));
        ZARVO_TAKE(c.format, required_value<OutputFormat>(m, *spec, "format"));
        c.output = optional_value<std::filesystem::path>(m, *spec, "output");
        ZARVO_TAKE(c.tolerance, required_value<int64_t>(m, *spec, "tolerance"));
        return c;
    }
    if (name == "convert") {
        Convert c;
        ZARVO_TAKE(c.input, required_value<std::filesystem::path>(m, *spec, "input"));
        ZARVO_TAKE(c.format, required_value<OutputFormat>(m, *spec, "format"));
        c.output = optional_value<std::filesystem::path>(m, *spec, "output");
        return c;
    }
    if (name == "extract-ports") {
        ExtractPorts c;
        ZARVO_TAKE(c.gds, required_value<std::filesystem::path>(m, *spec, "gds"));
        ZARVO_TAKE(c.format, required_value<OutputFormat>(m, *spec, "format"));
        c.output = optional_value<std::filesystem::path>(m, *spec, "output");
        return c;
    }
    if (name == "simplify") {
        Simplify c;
        ZARVO_TAKE(c.input, required_value<std::filesystem::path>(m, *spec, "input"));
        ZARVO_TAKE(c.remove_twoports, required_value<std::string>(m, *spec, "remove_twoports"));
        ZARVO_TAKE(c.output_format, required_value<OutputSchema>(m, *spec, "output_format"));
        ZARVO_TAKE(c.format, required_value<OutputFormat>(m, *spec, "format"));
        c.output = optional_value<std::filesystem::path>(m, *spec, "output");
        ZARVO_TAKE(c.flatten, required_value<bool>(m, *spec, "flatten"));
        return c;
    }
    if (name == "lvs") {
        Lvs c;
        ZARVO_TAKE(c.layout, required_value<std::filesystem::path>(m, *spec, "layout"));
        c.schematics = list_value(m, *spec, "schematics");
        ZARVO_TAKE(c.format, required_value<ReportFormat>(m, *spec, "format"));
        c.output = optional_value<std::filesystem::path>(m, *spec, "output");
        // Tolerance is read only when given, so without it the record keeps nullopt and another
        // source can supply the value.
        c.tolerance = given_number(m, *spec, "tolerance");
        c.short_layers = list_value(m, *spec, "short_layers");
        c.connected_layers = list_value(m, *spec, "connected_layers");
        c.equivalent_ports = list_value(m, *spec, "equivalent_ports");
        ZARVO_TAKE(c.no_use_pins, required_value<bool>(m, *spec, "no_use_pins"));
        c.top_cell = optional_value<std::string>(m, *spec, "top_cell");
        return c;
    }
    // A selected subcommand with no branch above ends here.
    return std::unexpected(CliError{CliErrorKind::InvalidSubcommand,
                                    "the subcommand '" + name + "' wasn't recognized"});
}

#undef ZARVO_TAKE

}  // namespace

const std::string& tolerance_default_text() {
    // A function-local static: formatted once, safely when threads race here.
    static const std::string text = std::to_string(kDefaultToleranceNm);
    return text;
}

std::unique_ptr<CLI::App> cli_command() {
    // The first argument is the description; it is left empty here and set at the end by
    // description().
    auto app = std::make_unique<CLI::App>("", std::string(kProgramName));
    app->set_help_flag("-h,--help", "Print help");
    app->formatter_fn([](const CLI::App* a, std::string, CLI::AppFormatMode) { return render_help(a); });
    for (const CommandSpec& spec : subcommand_specs()) add_subcommand(*app, spec);
    add_subcommand(*app, help_command_spec());
    // Exactly one subcommand must be given.
    app->require_subcommand(1);
    // "Nothing after the program name shows the help" is done by the caller:
    // CLI11 has no such setting.
    app->set_version_flag("-V,--version", std::string(kVersion), "Print version");
    app->description(std::string(kAbout));
    return app;
}

std::expected<Cli, CliError> cli_from_matches(const CLI::App& matches) {
    auto selected = matches.get_subcommands();
    // Reached only if parsing let through no subcommand.
    if (selected.empty()) {
        return std::unexpected(CliError{CliErrorKind::MissingSubcommand,
                                        "a subcommand is required but one was not provided"});
    }
    // Only the first selected subcommand is filled; requiring exactly one subcommand keeps it the
    // only one.
    auto command = fill(*selected.front());
    if (!command) return std::unexpected(std::move(command.error()));
    return Cli{std::move(*command)};
}

}  // namespace zarvo::cli
