#include "cli/cli_run.hpp"

#include "cli/command_line.hpp"
#include "cli/lvs_arm.hpp"
#include "cli/text_values.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/netlist/layout_extraction.hpp"
#include "core/netlist/port_table.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/file_io.hpp"
#include "netlist/flatten.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/schematic_loading.hpp"
#include "netlist/text_writer.hpp"
#include "netlist/two_port_simplification.hpp"
#include "netlist/utf8.hpp"

namespace zarvo::cli {

namespace {

std::unexpected<RunFailure> fail(std::string message) {
    return std::unexpected(RunFailure(CommandError{std::move(message)}));
}

netlist::OutputStyle style_of(OutputFormat format) {
    return format == OutputFormat::Json ? netlist::OutputStyle::JsonPretty
                                        : netlist::OutputStyle::Yaml;
}

// The message of a writer failure, without the error kind's prefix.
std::string writer_message(const netlist::CoreError& error) {
    if (const auto* s = std::get_if<netlist::SerializationError>(&error.value)) return s->message;
    return error.to_string();
}

// A schematic file's netlists in flat form: flattened from the first entry
// when there are several, converted when there is one, empty when none.
RunResult<netlist::ExtractedNetlist> load_flat_netlist(const std::filesystem::path& input) {
    netlist::SchematicSpec spec{std::nullopt, input};
    auto map = netlist::load_schematic_specs(std::span(&spec, 1));
    if (!map) return fail(map.error().to_string());
    if (map->size() >= 2) {
        auto flat = netlist::flatten_netlist(*map, map->begin()->first);
        if (!flat) return fail(flat.error().to_string());
        return std::move(*flat);
    }
    if (map->size() == 1) return netlist::gf_to_extracted(map->begin()->second);
    return netlist::ExtractedNetlist{};
}

RunResult<std::string> flat_netlist_text(const netlist::ExtractedNetlist& netlist,
                                         OutputFormat format) {
    auto text = format == OutputFormat::Json ? netlist.to_json() : netlist.to_yaml();
    if (!text) return fail(writer_message(text.error()));
    return std::move(*text);
}

RunResult<void> run_extract(const Extract& c, const Console& console) {
    auto netlist = extract::extract_from_gds(c.gds, c.tolerance);
    if (!netlist) return fail(netlist.error().to_string());
    auto text = c.format == OutputFormat::Json ? netlist->to_json() : netlist->to_yaml();
    if (!text) return fail(text.error().to_string());
    return write_output(c.output, *text, "netlist", console);
}

RunResult<void> run_convert(const Convert& c, const Console& console) {
    auto flat = load_flat_netlist(c.input);
    if (!flat) return std::unexpected(flat.error());
    auto text = flat_netlist_text(*flat, c.format);
    if (!text) return std::unexpected(text.error());
    return write_output(c.output, *text, "converted netlist", console);
}

RunResult<void> run_extract_ports(const ExtractPorts& c, const Console& console) {
    auto layout = gds::load_gds_layout(c.gds);
    if (!layout) return fail(layout.error().to_string());
    extract::ComponentPortTable table = extract::ports_by_base_name(*layout);
    netlist::TextWriter w(style_of(c.format));
    extract::write_port_table(w, table);
    auto text = std::move(w).finish();
    if (!text) return fail(writer_message(text.error()));
    return write_output(c.output, *text, "component ports", console);
}

template <class Record>
RunResult<std::string> record_text(const Record& record, OutputFormat format) {
    auto text = format == OutputFormat::Json ? record.to_json() : record.to_yaml();
    if (!text) return fail(writer_message(text.error()));
    return std::move(*text);
}

RunResult<std::string> simplify_gdsfactory(const std::string& text, bool flatten,
                                           const netlist::ComponentFilter& filter,
                                           OutputFormat format) {
    bool single = netlist::is_single_netlist(text);
    if (!single) {
        auto map = netlist::recursive_netlist_from_yaml(text);
        if (!map) return fail(map.error());
        if (flatten) {
            std::string top = map->empty() ? std::string() : map->begin()->first;
            auto flat = netlist::flatten_netlist(*map, top);
            if (!flat) return fail(flat.error().to_string());
            netlist::GfNetlist gf = netlist::extracted_to_gf(std::move(*flat));
            netlist::restore_instance_settings(gf, *map, top);
            return record_text(netlist::simplify_gf_netlist(gf, filter), format);
        }
        netlist::RecursiveNetlist simplified = netlist::simplify_recursive(*map, filter);
        auto out = format == OutputFormat::Json ? netlist::recursive_netlist_to_json(simplified)
                                                : netlist::recursive_netlist_to_yaml(simplified);
        if (!out) return fail(writer_message(out.error()));
        return std::move(*out);
    }
    auto gf = netlist::gf_netlist_from_yaml(text);
    if (!gf) return fail(gf.error());
    return record_text(netlist::simplify_gf_netlist(*gf, filter), format);
}

RunResult<void> run_simplify(const Simplify& c, const Console& console) {
    auto text = netlist::read_file(c.input);
    if (!text) {
        const netlist::IoError* io = text.error().cause();
        return fail(io ? io->message : text.error().to_string());
    }
    if (!netlist::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    netlist::ComponentFilter filter = parse_twoport_filter(c.remove_twoports);

    OutputSchema schema = c.output_format;
    if (schema == OutputSchema::Keep) {
        // Any mapping whose known keys have the flat shapes reads as flat.
        schema = netlist::extracted_netlist_from_yaml(*text) ? OutputSchema::Zarvo
                                                              : OutputSchema::Gdsfactory;
    }
    RunResult<std::string> out;
    if (schema == OutputSchema::Zarvo) {
        auto flat = load_flat_netlist(c.input);
        if (!flat) return std::unexpected(flat.error());
        out = flat_netlist_text(netlist::remove_two_ports(*flat, filter), c.format);
    } else {
        out = simplify_gdsfactory(*text, c.flatten, filter, c.format);
    }
    if (!out) return std::unexpected(out.error());
    return write_output(c.output, *out, "simplified netlist", console);
}

// The status of a finished arm; prints "Error: " for a failed step, and for
// a stream that could not be written (if standard error still takes it).
int finish(RunResult<bool> outcome, const Console& console) {
    if (outcome) return *outcome ? 0 : 1;
    const std::string& message = std::visit([](const auto& e) -> const std::string& { return e.message; },
                                            outcome.error());
    (void)write_err(console, "Error: " + message + "\n");
    return 1;
}

template <class Arm, class Command>
RunResult<bool> succeeded(Arm arm, const Command& command, const Console& console) {
    auto done = arm(command, console);
    if (!done) return std::unexpected(done.error());
    return true;
}

}  // namespace

int execute_command(CliCommand command, const Console& console) {
    RunResult<bool> outcome = std::visit(
        [&](const auto& c) -> RunResult<bool> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Extract>) return succeeded(run_extract, c, console);
            else if constexpr (std::is_same_v<T, Convert>) return succeeded(run_convert, c, console);
            else if constexpr (std::is_same_v<T, ExtractPorts>) {
                return succeeded(run_extract_ports, c, console);
            } else if constexpr (std::is_same_v<T, Simplify>) {
                return succeeded(run_simplify, c, console);
            } else {
                return run_lvs_arm(c, console);
            }
        },
        command);
    return finish(std::move(outcome), console);
}

void run_cli(CliCommand command) {
    if (int status = execute_command(std::move(command)); status != 0) end_process(status);
}

void cli(std::span<const std::string> args) {
    ParseOutcome outcome = parse_command_line(args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        Console console;
        auto w = exit->stream == Stream::Out ? write_out(console, exit->text)
                                             : write_err(console, exit->text);
        if (!w) {
            (void)write_err(console, "Error: " + w.error().message + "\n");
            end_process(1);
        }
        end_process(exit->status);
    }
    run_cli(std::move(std::get<Cli>(outcome).command));
}

}  // namespace zarvo::cli
