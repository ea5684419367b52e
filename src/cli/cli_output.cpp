/*
 * Hands results to the user: it writes a command's text to standard output or to the --output
 * file, vets an --output path before anything is read, and formats the LVS verdict line. Failures
 * come back as RunResult values rather than exceptions.
 */
#include "cli/cli_output.hpp"

#include "netlist/file_io.hpp"
#include "netlist/interrupt.hpp"

namespace zarvo::cli {

RunResult<void> write_output(const std::optional<std::filesystem::path>& output,
                             std::string_view content, std::string_view label,
                             const Console& console) {
    // A command stopped by now writes nothing.
    if (netlist::interrupted()) return fail(CommandError{netlist::interrupted_error().to_string()});
    // With no file, the content plus one newline goes to standard output in a single write.
    if (!output) {
        std::string text(content);
        text += '\n';
        if (auto w = write_out(console, text); !w) return std::unexpected(w.error());
        return {};
    }
    // The message prefers the IoError cause's own text when present, and falls back to the whole
    // error's text.
    if (auto w = netlist::write_file(*output, content); !w) {
        const netlist::IoError* io = w.error().cause();
        return std::unexpected(
            CommandError{"cannot write " + output->native() + ": " + (io ? io->message : w.error().to_string())});
    }
    std::string line = "Wrote ";
    line += label;
    line += " to ";
    line += output->native();
    line += '\n';
    if (auto w = write_err(console, line); !w) return std::unexpected(w.error());
    return {};
}

std::optional<std::string> output_problem(const std::filesystem::path& output,
                                          std::span<const std::filesystem::path> inputs) {
    // Passing ec selects the non-throwing overloads: is_directory on a missing path is false, and
    // equivalent is false when either file does not exist, so a new output file passes.
    std::error_code ec;
    if (std::filesystem::is_directory(output, ec)) {
        return "cannot write " + output.native() + ": it is a directory; name a file to write to, or '" +
               std::string(kStandardOutput) + "' for standard output";
    }
    for (const std::filesystem::path& input : inputs) {
        // The same file under any spelling: ./a.gds, a hard link, a symbolic
        // link either way.
        if (std::filesystem::equivalent(output, input, ec)) {
            // The suffix appears only when the spellings differ; output "./a.gds" against input
            // "a.gds" ends with " (the same file as a.gds)".
            std::string same = output.native() == input.native() ? "" : " (the same file as " + input.native() + ")";
            return "cannot write " + output.native() + ": it is an input of this command" + same +
                   ", which the output would overwrite; name another file";
        }
    }
    return std::nullopt;
}

std::string lvs_verdict(bool ok, const LvsCounts& c) {
    if (ok) return "LVS PASSED\n";
    // For example, counts 2, 1, 0, 0, 3 give "LVS FAILED: 6 error(s) (2 instance, 1 net, 0 port, 0
    // open, 3 short)".
    size_t total = c.instance + c.net + c.port + c.open + c.shorts;
    return "LVS FAILED: " + std::to_string(total) + " error(s) (" + std::to_string(c.instance) +
           " instance, " + std::to_string(c.net) + " net, " + std::to_string(c.port) + " port, " +
           std::to_string(c.open) + " open, " + std::to_string(c.shorts) + " short)\n";
}

}  // namespace zarvo::cli
