/*
 * Turns a word into its enum value by finding the word's row in a name table. The row's index is
 * cast to the enum, which works because each table lists its words in enum order.
 */
#include "app/formats.hpp"

namespace zarvo::app {

namespace {

template <class E>
std::optional<E> parse_word(std::span<const FormatName> names, std::string_view text) {
    auto row = match_format_name(names, text);
    if (!row) return std::nullopt;
    return static_cast<E>(*row);
}

}  // namespace

std::optional<size_t> match_format_name(std::span<const FormatName> names, std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i) {
        // An empty alias never matches, so an empty text matches only a row whose own text is
        // empty. When two rows match, the first one wins.
        if (names[i].text == text || (!names[i].alias.empty() && names[i].alias == text)) return i;
    }
    return std::nullopt;
}

std::optional<TextFormat> parse_text_format(std::string_view text) {
    return parse_word<TextFormat>(kTextFormatNames, text);
}
std::optional<ReportFormat> parse_report_format(std::string_view text) {
    return parse_word<ReportFormat>(kReportFormatNames, text);
}
std::optional<NetlistSchema> parse_netlist_schema(std::string_view text) {
    return parse_word<NetlistSchema>(kNetlistSchemaNames, text);
}

}  // namespace zarvo::app
