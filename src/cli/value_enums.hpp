// The closed word sets that some options take. The parser checks them while
// it parses; an invalid word stops the parse.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zarvo::cli {

// --format of extract, convert, extract-ports and simplify.
enum class OutputFormat { Yaml, Json };
// --format of lvs.
enum class ReportFormat { Lyrdb, Yaml, Json };
// --output-format of simplify: the netlist form to write.
enum class OutputSchema { Zarvo, Gdsfactory, Keep };

// One accepted word. The rows of an enum's table are in variant order, which
// is also the order in which they are tried and listed.
struct PossibleValue {
    std::string_view text;
    std::string_view alias;  // empty: none
    std::string_view help;   // empty: none
};

std::span<const PossibleValue> output_format_values();
std::span<const PossibleValue> report_format_values();
std::span<const PossibleValue> output_schema_values();

// The row whose text or alias equals `text` exactly (case matters).
std::optional<size_t> match_possible_value(std::span<const PossibleValue> values,
                                           std::string_view text);

std::optional<OutputFormat> parse_output_format(std::string_view text);
std::optional<ReportFormat> parse_report_format(std::string_view text);
std::optional<OutputSchema> parse_output_schema(std::string_view text);

}  // namespace zarvo::cli
