// Writes a report database as lyrdb XML, the text KLayout's marker browser reads.
#pragma once

#include <string>
#include <string_view>

#include "rdb/report_database.hpp"

namespace zarvo::rdb {

// The whole document, every line ending in a line feed.
std::string write_report_database(const ReportDatabase& database);

// Appends the category and its subtree; `level` is the indentation in spaces
// of its opening line, children go two deeper.
void write_category(std::string& out, const RdbCategory& category, int level);

// Escapes & < > " ' as entities. Entities already in the text are escaped
// again ("&lt;" becomes "&amp;lt;"); nothing else changes.
std::string xml_escape(std::string_view text);

// The shortest positional decimal that reads back as the same double: no
// exponent, no ".0" on integral values, "-0" for negative zero, "NaN",
// "inf" and "-inf".
std::string format_coordinate(double value);

// The marker text of one value ("text: ...", "box: (...)", ...), before escaping.
std::string value_text(const RdbValue& value);

}  // namespace zarvo::rdb
