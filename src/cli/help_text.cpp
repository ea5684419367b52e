/*
 * Renders help and usage texts as titled sections of two-column rows. Each argument becomes a Row
 * whose left cell holds its option names or value label, and whose help may gain a default,
 * possible values or extra lines; render_rows then lays out one titled section of rows.
 * top_help_text lists the declared subcommands, the help command and the two global flags.
 * command_help_text splits a command's arguments into positionals and options and adds the help
 * flag last.
 */
#include "cli/help_text.hpp"

#include <algorithm>
#include <vector>

namespace zarvo::cli {

namespace {

// Left cells longer than this put their help on the next line.
constexpr size_t kMaxLeftWidth = 34;
// Ten spaces: the indent of help and extra lines placed under a left cell that is too long or has
// extra lines.
constexpr std::string_view kNextLineIndent = "          ";

struct Row {
    std::string left;
    std::string help;
    std::vector<std::string> extra;  // further lines under the help
};

// An option shows <NAME>. A positional shows <NAME> when required and [NAME] when not, with "..."
// appended when it takes many, e.g. [FILES]...
std::string value_label(const ArgSpec& arg) {
    std::string label = "<" + std::string(arg.value_name) + ">";
    if (arg.kind == ArgKind::Positional) {
        if (!arg.required) label = "[" + std::string(arg.value_name) + "]";
        if (arg.many) label += "...";
    }
    return label;
}

std::string option_cell(const ArgSpec& arg) {
    std::string cell;
    if (arg.short_name != '\0') {
        cell += '-';
        cell += arg.short_name;
        cell += ", ";
    } else {
        // Four spaces stand in for a missing "-x, ", so long names line up and usage_line can cut
        // the first four characters in either case.
        cell += "    ";
    }
    cell += "--";
    cell += arg.long_name;
    if (arg.kind != ArgKind::Flag) cell += " " + value_label(arg);
    return cell;
}

Row arg_row(const ArgSpec& arg) {
    Row row;
    row.left = arg.kind == ArgKind::Positional ? value_label(arg) : option_cell(arg);
    row.help = std::string(arg.help);
    auto values = possible_values_of(arg.type);
    // When any value has its own help, the values go on lines of their own under the help instead
    // of into a bracketed list.
    bool values_have_help =
        std::any_of(values.begin(), values.end(), [](const PossibleValue& v) { return !v.help.empty(); });
    std::string def = default_text_of(arg);
    if (values_have_help) {
        row.extra.push_back("Possible values:");
        size_t width = 0;
        for (const PossibleValue& v : values) width = std::max(width, v.text.size());
        for (const PossibleValue& v : values) {
            std::string line = "- " + std::string(v.text) + ":";
            // Pads each word after its colon to the longest. With width 10, "zarvo" gets 6 spaces
            // and "gdsfactory" gets one, so the helps start in one column.
            line.append(width - v.text.size() + 1, ' ');
            line += v.help;
            row.extra.push_back(std::move(line));
        }
        if (!def.empty()) row.extra.push_back("[default: " + def + "]");
        return row;
    }
    if (!def.empty()) row.help += " [default: " + def + "]";
    if (!values.empty()) {
        row.help += " [possible values: ";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) row.help += ", ";
            row.help += values[i].text;
        }
        row.help += "]";
    }
    return row;
}

void render_rows(std::string& out, std::string_view title, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    size_t width = 0;
    for (const Row& r : rows) {
        // Cells longer than kMaxLeftWidth do not widen the column; they go on a line of their own
        // with the help below.
        if (r.left.size() <= kMaxLeftWidth) width = std::max(width, r.left.size());
    }
    out += "\n";
    out += title;
    out += ":\n";
    for (const Row& r : rows) {
        out += "  ";
        out += r.left;
        if (r.left.size() <= kMaxLeftWidth && r.extra.empty()) {
            // At least two spaces separate the cell from its help: with width 20, a 10-character
            // cell gets 12.
            out.append(width - r.left.size() + 2, ' ');
            out += r.help;
            out += "\n";
            continue;
        }
        out += "\n";
        out += kNextLineIndent;
        out += r.help;
        out += "\n";
        for (const std::string& line : r.extra) {
            out += kNextLineIndent;
            out += line;
            out += "\n";
        }
    }
}

Row help_flag_row() { return {"-h, --help", "Print help", {}}; }

}  // namespace

std::string usage_line(const CommandSpec* spec) {
    std::string line = "Usage: " + std::string(kProgramName);
    if (!spec) return line + " <COMMAND>";
    line += " ";
    line += spec->name;
    line += " [OPTIONS]";
    for (const ArgSpec& arg : spec->args) {
        // Required options are listed by long name: "-o, --out <PATH>" loses its first four
        // characters and becomes "--out <PATH>".
        if (arg.kind != ArgKind::Positional && arg.required) line += " " + option_cell(arg).substr(4);
    }
    for (const ArgSpec& arg : spec->args) {
        if (arg.kind == ArgKind::Positional) line += " " + value_label(arg);
    }
    return line;
}

std::string top_help_text() {
    std::string out(kAbout);
    out += "\n\n";
    out += usage_line(nullptr);
    out += "\n";
    std::vector<Row> commands;
    // The help command is added after the declared subcommands, taken from its own spec.
    for (const CommandSpec& spec : subcommand_specs()) {
        commands.push_back({std::string(spec.name), std::string(spec.about), {}});
    }
    const CommandSpec& help = help_command_spec();
    commands.push_back({std::string(help.name), std::string(help.about), {}});
    render_rows(out, "Commands", commands);
    render_rows(out, "Options", {help_flag_row(), {"-V, --version", "Print version", {}}});
    return out;
}

std::string command_help_text(const CommandSpec& spec) {
    std::string out(spec.about);
    out += "\n\n";
    out += usage_line(&spec);
    out += "\n";
    std::vector<Row> positionals;
    std::vector<Row> options;
    // Rows keep their declaration order within each section, and the help flag is appended last to
    // Options.
    for (const ArgSpec& arg : spec.args) {
        (arg.kind == ArgKind::Positional ? positionals : options).push_back(arg_row(arg));
    }
    options.push_back(help_flag_row());
    render_rows(out, "Arguments", positionals);
    render_rows(out, "Options", options);
    return out;
}

}  // namespace zarvo::cli
