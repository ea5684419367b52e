// The closed word sets that some options take, shared with the Python module
// (app/formats.hpp). The parser checks them while it parses; an invalid word
// stops the parse.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "app/formats.hpp"

namespace zarvo::cli {

// --format of extract, convert, extract-ports and simplify.
using OutputFormat = app::TextFormat;
// --format of lvs.
using ReportFormat = app::ReportFormat;
// --output-format of simplify: the netlist form to write.
using OutputSchema = app::NetlistSchema;

using PossibleValue = app::FormatName;

inline std::span<const PossibleValue> output_format_values() { return app::kTextFormatNames; }
inline std::span<const PossibleValue> report_format_values() { return app::kReportFormatNames; }
inline std::span<const PossibleValue> output_schema_values() { return app::kNetlistSchemaNames; }

inline std::optional<OutputFormat> parse_output_format(std::string_view text) { return app::parse_text_format(text); }
inline std::optional<ReportFormat> parse_report_format(std::string_view text) { return app::parse_report_format(text); }
inline std::optional<OutputSchema> parse_output_schema(std::string_view text) {
    return app::parse_netlist_schema(text);
}

}  // namespace zarvo::cli
