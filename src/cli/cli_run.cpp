#include "cli/cli_run.hpp"

#include <new>

#include "app/extract.hpp"
#include "app/netlist_text.hpp"
#include "app/schematics.hpp"
#include "app/simplify.hpp"
#include "cli/cli_lvs.hpp"
#include "cli/command_line.hpp"
#include "cli/text_values.hpp"
#include "netlist/interrupt.hpp"

namespace zarvo::cli {

namespace {

// A use case's text written to the output, or its failure.
RunResult<void> write_result(const app::Outcome<std::string>& text, const std::optional<std::filesystem::path>& output,
                             std::string_view label, const Console& console) {
    if (!text) return fail(text.error());
    return write_output(output, *text, label, console);
}

RunResult<void> run_extract(const Extract& c, const Console& console) {
    auto netlist = app::extract_netlist(c.gds, c.tolerance);
    if (!netlist) return fail(netlist.error());
    // Here alone a writer failure keeps its kind's prefix, as it always has.
    auto text = c.format == OutputFormat::Json ? netlist->to_json() : netlist->to_yaml();
    if (!text) return fail(app::Error{text.error().to_string()});
    return write_output(c.output, *text, "netlist", console);
}

RunResult<void> run_convert(const Convert& c, const Console& console) {
    const netlist::SchematicSpec spec{std::nullopt, c.input};
    auto netlists = app::load_schematics(std::span(&spec, 1));
    if (!netlists) return fail(netlists.error());
    auto flat = app::convert_netlists(std::move(*netlists));
    if (!flat) return fail(flat.error());
    return write_result(app::netlist_text(*flat, c.format), c.output, "converted netlist", console);
}

RunResult<void> run_extract_ports(const ExtractPorts& c, const Console& console) {
    auto table = app::extract_ports(c.gds);
    if (!table) return fail(table.error());
    return write_result(app::port_table_text(*table, c.format), c.output, "component ports", console);
}

RunResult<void> run_simplify(const Simplify& c, const Console& console) {
    const app::SimplifyOptions options{c.output_format, parse_twoport_filter(c.remove_twoports), c.flatten};
    auto simplified = app::simplify_file(c.input, options);
    if (!simplified) return fail(simplified.error());
    return write_result(app::simplified_text(*simplified, c.format), c.output, "simplified netlist", console);
}

// The files a command reads, as given.
std::vector<std::filesystem::path> input_files(const CliCommand& command) {
    return std::visit(
        [](const auto& c) -> std::vector<std::filesystem::path> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Extract> || std::is_same_v<T, ExtractPorts>) return {c.gds};
            else if constexpr (std::is_same_v<T, Convert> || std::is_same_v<T, Simplify>) return {c.input};
            else {
                std::vector<std::filesystem::path> files{c.layout};
                for (const std::string& text : c.schematics) files.push_back(app::split_schematic_spec(text).path);
                return files;
            }
        },
        command);
}

// "-o -" is standard output, as for other command-line tools; a file of
// that name is "./-". An output that would be lost, or would destroy an
// input, is refused before anything is read.
RunResult<void> settle_output(CliCommand& command) {
    auto& output = std::visit([](auto& c) -> std::optional<std::filesystem::path>& { return c.output; }, command);
    if (!output) return {};
    if (output->native() == kStandardOutput) {
        output.reset();
        return {};
    }
    const std::vector<std::filesystem::path> inputs = input_files(command);
    if (auto problem = output_problem(*output, inputs)) return fail(CommandError{std::move(*problem)});
    return {};
}

// The status of a finished handler; prints "Error: " for a failed step, and for
// a stream that could not be written (if standard error still takes it).
int finish(RunResult<bool> outcome, const Console& console) {
    if (outcome) return *outcome ? 0 : 1;
    const std::string& message = std::visit([](const auto& e) -> const std::string& { return e.message; },
                                            outcome.error());
    (void)write_err(console, "Error: " + message + "\n");
    return 1;
}

template <class Handler, class Command>
RunResult<bool> succeeded(Handler handler, const Command& command, const Console& console) {
    auto done = handler(command, console);
    if (!done) return std::unexpected(done.error());
    return true;
}

}  // namespace

int execute_command(CliCommand command, const Console& console) {
    if (auto settled = settle_output(command); !settled) return finish(std::unexpected(settled.error()), console);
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
                return run_lvs_command(c, console);
            }
        },
        command);
    // Stopped at the user's request: whatever the command had done is let
    // go, and only that is said, with the status of a run ended by SIGINT.
    if (netlist::interrupt_seen()) {
        (void)write_err(console, "Interrupted\n");
        return kInterruptedStatus;
    }
    return finish(std::move(outcome), console);
}

void run_cli(CliCommand command) {
    if (int status = execute_command(std::move(command)); status != 0) end_process(status);
}

void cli(std::span<const std::string> args) {
    try {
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
    } catch (const std::bad_alloc&) {
        // A run too large for the memory the process may have is a failure
        // like any other, not a Python traceback. What it held is freed by
        // now; the message itself needs no memory.
        (void)write_stream(Console{}.err_fd, "Error: out of memory\n", "standard error");
        end_process(1);
    }
}

}  // namespace zarvo::cli
