#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <vector>

#include "cli/help_text.hpp"

namespace zarvo::cli {

namespace {

std::string error_text(const std::string& message, const CommandSpec* spec) {
    return "error: " + message + "\n\n" + usage_line(spec) +
           "\n\nFor more information, try '--help'.\n";
}

// The subcommand the parse had reached, for the usage line of an error.
const CommandSpec* selected_spec(const CLI::App& app) {
    auto selected = app.get_subcommands();
    if (selected.empty()) return nullptr;
    return find_command_spec(selected.front()->get_name());
}

// `zarvo help [COMMAND]...`: the help of the named subcommand.
ParseExit help_subcommand(const CLI::App& help) {
    const CLI::Option* names = help.get_option_no_throw("command");
    std::vector<std::string> path = names ? names->results() : std::vector<std::string>{};
    if (path.empty()) return {0, Stream::Out, top_help_text()};
    const CommandSpec* spec = find_command_spec(path[0]);
    if (!spec) {
        return {2, Stream::Err,
                error_text("unrecognized subcommand '" + path[0] + "'", &help_command_spec())};
    }
    // No subcommand has subcommands of its own.
    if (path.size() > 1) {
        return {2, Stream::Err,
                error_text("unrecognized subcommand '" + path[1] + "'", &help_command_spec())};
    }
    return {0, Stream::Out, command_help_text(*spec)};
}

// CLI11 takes "--flag=true" as the flag given; a flag takes no value, so
// any "--flag=..." before a "--" mark is refused here.
std::optional<ParseExit> flag_given_a_value(std::span<const std::string> args) {
    const CommandSpec* command = nullptr;
    for (const std::string& arg : args.subspan(1)) {
        if (arg == "--") break;
        if (!command) command = find_command_spec(arg);
        if (!arg.starts_with("--")) continue;
        size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        std::string_view name = std::string_view(arg).substr(2, eq - 2);
        bool is_flag = name == "help" || (!command && name == "version");
        if (command) {
            for (const ArgSpec& a : command->args) {
                if (a.kind == ArgKind::Flag && a.long_name == name) is_flag = true;
            }
        }
        if (!is_flag) continue;
        return ParseExit{2, Stream::Err,
                         error_text("unexpected value '" + arg.substr(eq + 1) + "' for '--" +
                                        std::string(name) + "' found; no more were expected",
                                    command)};
    }
    return std::nullopt;
}

// When the parse reached no subcommand: the first argument, if it stands
// where a subcommand belongs (after nothing but the top command's own flags)
// and names none. Any other refusal keeps the parser's own message.
std::optional<std::string> unknown_subcommand(std::span<const std::string> args, const CLI::App& app) {
    if (!app.get_subcommands().empty()) return std::nullopt;
    for (const std::string& arg : args.subspan(1)) {
        if (arg == "-h" || arg == "--help" || arg == "-V" || arg == "--version") continue;
        if (arg.starts_with("-") || find_command_spec(arg)) return std::nullopt;
        return arg;
    }
    return std::nullopt;
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args) {
    if (args.size() <= 1) return ParseExit{2, Stream::Err, top_help_text()};
    if (auto refused = flag_given_a_value(args)) return std::move(*refused);
    auto app = cli_command();
    // CLI11 takes the arguments last first.
    std::vector<std::string> rest(args.rbegin(), args.rend() - 1);
    try {
        app->parse(rest);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, Stream::Out, app->help()};
    } catch (const CLI::CallForAllHelp&) {
        return ParseExit{0, Stream::Out, app->help()};
    } catch (const CLI::CallForVersion& e) {
        return ParseExit{0, Stream::Out, std::string(kProgramName) + " " + e.what() + "\n"};
    } catch (const CLI::ParseError& e) {
        if (auto unknown = unknown_subcommand(args, *app)) {
            return ParseExit{2, Stream::Err, error_text("unrecognized subcommand '" + *unknown + "'", nullptr)};
        }
        return ParseExit{2, Stream::Err, error_text(e.what(), selected_spec(*app))};
    }
    auto selected = app->get_subcommands();
    if (!selected.empty() && selected.front()->get_name() == help_command_spec().name) {
        return help_subcommand(*selected.front());
    }
    auto cli = cli_from_matches(*app);
    if (!cli) return ParseExit{2, Stream::Err, error_text(cli.error().message, selected_spec(*app))};
    return std::move(*cli);
}

}  // namespace zarvo::cli
