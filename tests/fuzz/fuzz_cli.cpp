// Command-line vectors as `_zarvo.cli` takes them: the input's bytes split at
// every NUL into arguments, the program name first. Only the parse and the
// option values are run: running a command would read and write files the
// arguments name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_lvs.hpp"
#include "cli/cli_run.hpp"
#include "cli/command_line.hpp"
#include "cli/text_values.hpp"
#include "app/schematics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarvo::cli;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"zarvo"};
    for (size_t start = 0; start <= bytes.size();) {
        size_t end = bytes.find('\0', start);
        if (end == std::string_view::npos) end = bytes.size();
        args.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (bytes.empty()) args.pop_back();

    for (const std::string& arg : args) {
        (void)parse_short_layer(arg);
        (void)parse_connected_layers(arg);
        (void)parse_port_group(arg);
        (void)parse_twoport_filter(arg);
        (void)zarvo::app::split_schematic_spec(arg);
    }

    ParseOutcome outcome = parse_command_line(args);
    if (const auto* cli = std::get_if<Cli>(&outcome)) {
        if (const auto* lvs = std::get_if<Lvs>(&cli->command)) {
            (void)lvs_option_values(*lvs);
            for (const std::string& spec : lvs->schematics) (void)zarvo::app::split_schematic_spec(spec);
        }
    }
    return 0;
}
