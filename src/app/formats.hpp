// The words that name an output format or netlist form, for both front ends:
// the command line's option values and the Python functions' arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zarvo::app {

// A netlist or table as text: YAML, or pretty JSON.
enum class TextFormat { Yaml, Json };
// An LVS report: KLayout's report database, YAML or pretty JSON.
enum class ReportFormat { Lyrdb, Yaml, Json };
// The netlist form simplify writes; Keep takes the input's own.
enum class NetlistSchema { Zarvo, Gdsfactory, Keep };

// One accepted word. The rows of a table are in enum order, which is also
// the order in which they are tried and listed.
struct FormatName {
    std::string_view text;
    std::string_view alias;  // empty: none
    std::string_view help;   // the command line's description; empty: none
};

inline constexpr FormatName kTextFormatNames[] = {
    {"yaml", "", ""},
    {"json", "", ""},
};
inline constexpr FormatName kReportFormatNames[] = {
    {"lyrdb", "", ""},
    {"yaml", "", ""},
    {"json", "", ""},
};
inline constexpr FormatName kNetlistSchemaNames[] = {
    {"zarvo", "", "Zarvo extracted netlist format (instance names + nets + ports only)"},
    {"gdsfactory", "gf", "`GDSFactory` netlist format (preserves instance settings, placements)"},
    {"keep", "", "Auto-detect from input format (default)"},
};

// The row whose text or alias equals `text` exactly (case matters).
std::optional<size_t> match_format_name(std::span<const FormatName> names, std::string_view text);

std::optional<TextFormat> parse_text_format(std::string_view text);
std::optional<ReportFormat> parse_report_format(std::string_view text);
std::optional<NetlistSchema> parse_netlist_schema(std::string_view text);

}  // namespace zarvo::app
