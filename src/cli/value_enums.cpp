/*
 * Holds the word tables for the output format, report format and output schema options, and maps a
 * word to its enum by the index of the row it matches.
 */
#include "cli/value_enums.hpp"

namespace zarvo::cli {

namespace {

constexpr PossibleValue kOutputFormat[] = {
    {"yaml", "", ""},
    {"json", "", ""},
};

constexpr PossibleValue kReportFormat[] = {
    {"lyrdb", "", ""},
    {"yaml", "", ""},
    {"json", "", ""},
};

// Each row gives the word, an alias that also matches, and the help shown under the option. Only
// this table has an alias or help.
constexpr PossibleValue kOutputSchema[] = {
    {"zarvo", "", "Zarvo extracted netlist format (instance names + nets + ports only)"},
    {"gdsfactory", "gf", "`GDSFactory` netlist format (preserves instance settings, placements)"},
    {"keep", "", "Auto-detect from input format (default)"},
};

template <class E>
std::optional<E> parse_enum(std::span<const PossibleValue> values, std::string_view text) {
    auto row = match_possible_value(values, text);
    if (!row) return std::nullopt;
    // The row index is cast to the enum, so each table's rows must stay in the enum's value order:
    // "gf" matches row 1 and gives the enumerator with value 1.
    return static_cast<E>(*row);
}

}  // namespace

std::span<const PossibleValue> output_format_values() { return kOutputFormat; }
std::span<const PossibleValue> report_format_values() { return kReportFormat; }
std::span<const PossibleValue> output_schema_values() { return kOutputSchema; }

std::optional<size_t> match_possible_value(std::span<const PossibleValue> values,
                                           std::string_view text) {
    for (size_t i = 0; i < values.size(); ++i) {
        // The comparison is exact and case-sensitive. An empty alias is skipped, so an empty word
        // cannot match through it.
        if (values[i].text == text || (!values[i].alias.empty() && values[i].alias == text)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<OutputFormat> parse_output_format(std::string_view text) {
    return parse_enum<OutputFormat>(kOutputFormat, text);
}
std::optional<ReportFormat> parse_report_format(std::string_view text) {
    return parse_enum<ReportFormat>(kReportFormat, text);
}
std::optional<OutputSchema> parse_output_schema(std::string_view text) {
    return parse_enum<OutputSchema>(kOutputSchema, text);
}

}  // namespace zarvo::cli
