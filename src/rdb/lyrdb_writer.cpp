/*
 * Builds lyrdb XML by appending to one string: write_report_database writes the header elements,
 * tags, categories through the recursive write_category, cells, then items, with indentation by
 * space counts. Text content goes through xml_escape; each item value is rendered by value_text,
 * whose numbers come from append_coordinate. Writing items checks for an interrupt between items.
 */
#include "rdb/lyrdb_writer.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "netlist/interrupt.hpp"

namespace zarvo::rdb {

namespace {

// Half side of the square a point marker is drawn as.
constexpr double kPointHalfSide = 0.001;

// NaN and infinities get fixed words; any other value goes through the shortest scientific form,
// then its point is moved by the exponent: 1.5e-3 gives "1.5e-03", digits "15", exponent -3,
// written "0.0015".
void append_coordinate(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest round-trip digits, then laid out without an exponent;
    // a fixed-notation conversion would print the exact binary value of a
    // large number (1e23 as 99999999999999991611392) instead.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e_pos = text.find('e');
    std::string_view mantissa = text.substr(0, e_pos);
    int exponent = 0;
    // A leading '+' is stepped over because from_chars for integers takes only '-'; "03" reads as
    // 3.
    std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+'), text.data() + text.size(), exponent);

    // The sign is written first so the layouts below deal with digits only; -0.0 gives "-0e+00",
    // written "-0".
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    digits.reserve(mantissa.size());
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // Digits without the point: mantissa "1.25" gives "125", count 3.
    const int count = static_cast<int>(digits.size());
    // Negative exponent: "0.", then exponent-1 zeros after the point, then the digits.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= count - 1) {
        out += digits;
        out.append(static_cast<size_t>(exponent - (count - 1)), '0');
    } else {
        // The point falls inside the digits: 1.25e1 gives "12" then "." then "5".
        out.append(digits, 0, static_cast<size_t>(exponent) + 1);
        out += '.';
        out.append(digits, static_cast<size_t>(exponent) + 1);
    }
}

void append_pair(std::string& out, double x, double y) {
    append_coordinate(out, x);
    out += ',';
    append_coordinate(out, y);
}

// Produces "prefix x1,y1;x2,y2)", the prefix carrying the opening parenthesis.
void append_two_points(std::string& out, const char* prefix, double x1, double y1, double x2,
                       double y2) {
    out += prefix;
    append_pair(out, x1, y1);
    out += ';';
    append_pair(out, x2, y2);
    out += ')';
}

void indent(std::string& out, int spaces) {
    out.append(static_cast<size_t>(spaces), ' ');
}

// One line: indentation, opening tag, escaped content, closing tag.
void element_line(std::string& out, int spaces, std::string_view tag, std::string_view content) {
    indent(out, spaces);
    out += '<';
    out += tag;
    out += '>';
    out += xml_escape(content);
    out += "</";
    out += tag;
    out += ">\n";
}

void plain_line(std::string& out, int spaces, std::string_view text) {
    indent(out, spaces);
    out += text;
    out += '\n';
}

// Elements come in a fixed order; tags, visited, multiplicity and comment are left out when
// absent, while category, cell and the values wrapper are always written, even when empty.
void write_item(std::string& out, const RdbItem& item) {
    plain_line(out, 2, "<item>");
    if (item.tags) element_line(out, 3, "tags", *item.tags);
    element_line(out, 3, "category", item.category);
    element_line(out, 3, "cell", item.cell);
    // Only true is written; an unvisited item has no visited element.
    if (item.visited) plain_line(out, 3, "<visited>true</visited>");
    if (item.multiplicity) {
        indent(out, 3);
        out += "<multiplicity>";
        // Written with std::to_string and not escaped; digits need no entities.
        out += std::to_string(*item.multiplicity);
        out += "</multiplicity>\n";
    }
    if (item.comment) element_line(out, 3, "comment", *item.comment);
    plain_line(out, 3, "<values>");
    // value_text output is escaped here, so a text value holding '<' reaches the file as "&lt;".
    for (const auto& value : item.values) element_line(out, 4, "value", value_text(value));
    plain_line(out, 3, "</values>");
    plain_line(out, 2, "</item>");
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass gives the same result as escaping "&" first and the other four
    // after it: none of the entities contains a character escaped later.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string format_coordinate(double value) {
    std::string out;
    append_coordinate(out, value);
    return out;
}

std::string value_text(const RdbValue& value) {
    std::string out;
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, RdbValue::Text>) {
                // Text without a space follows "text: " unquoted; XML escaping comes later in
                // element_line.
                if (v.text.find(' ') == std::string::npos) {
                    out = "text: ";
                    out += v.text;
                } else {
                    // KLayout reads a text with blanks as one quoted string.
                    out = "text: '";
                    for (char c : v.text) {
                        // Inside the quotes each ' gets a backslash before it: "it's a" becomes
                        // text: 'it\'s a'.
                        if (c == '\'') out += '\\';
                        out += c;
                    }
                    out += '\'';
                }
            } else if constexpr (std::is_same_v<V, RdbValue::Box>) {
                append_two_points(out, "box: (", v.x1, v.y1, v.x2, v.y2);
            } else if constexpr (std::is_same_v<V, RdbValue::Edge>) {
                append_two_points(out, "edge: (", v.x1, v.y1, v.x2, v.y2);
            } else if constexpr (std::is_same_v<V, RdbValue::Polygon>) {
                // Points are joined by ';' without repeating the first; an empty point list gives
                // "polygon: ()".
                out = "polygon: (";
                for (size_t i = 0; i < v.points.size(); ++i) {
                    if (i) out += ';';
                    append_pair(out, v.points[i].x, v.points[i].y);
                }
                out += ')';
            } else {
                // A point is drawn as a tiny square so that it shows as a marker.
                const double lo_x = v.x + (-kPointHalfSide), hi_x = v.x + kPointHalfSide;
                const double lo_y = v.y + (-kPointHalfSide), hi_y = v.y + kPointHalfSide;
                out = "polygon: (";
                append_pair(out, lo_x, lo_y);
                out += ';';
                append_pair(out, lo_x, hi_y);
                out += ';';
                append_pair(out, hi_x, hi_y);
                out += ';';
                append_pair(out, hi_x, lo_y);
                out += ')';
            }
        },
        value.value);
    return out;
}

// The categories wrapper is written only when there are subcategories, so a leaf is just its name
// and optional description.
void write_category(std::string& out, const RdbCategory& category, int level) {
    plain_line(out, level, "<category>");
    element_line(out, level + 1, "name", category.name);
    if (category.description) element_line(out, level + 1, "description", *category.description);
    if (!category.subcategories.empty()) {
        plain_line(out, level + 1, "<categories>");
        for (const auto& child : category.subcategories) write_category(out, child, level + 2);
        plain_line(out, level + 1, "</categories>");
    }
    plain_line(out, level, "</category>");
}

std::string write_report_database(const ReportDatabase& database) {
    std::string out;
    // The declaration is fixed text; nothing from the database is written into it.
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "<report-database>\n";
    element_line(out, 1, "description", database.description);
    element_line(out, 1, "original-file", database.original_file);
    element_line(out, 1, "generator", database.generator);
    element_line(out, 1, "top-cell", database.top_cell);

    // The tags and categories wrappers are written even when the lists are empty; each tag or cell
    // takes one line.
    plain_line(out, 1, "<tags>");
    for (const auto& tag : database.tags) {
        indent(out, 2);
        out += "<tag><name>";
        out += xml_escape(tag.name);
        out += "</name>";
        if (tag.description) {
            out += "<description>";
            out += xml_escape(*tag.description);
            out += "</description>";
        }
        out += "</tag>\n";
    }
    plain_line(out, 1, "</tags>");

    plain_line(out, 1, "<categories>");
    for (const auto& category : database.categories) write_category(out, category, 2);
    plain_line(out, 1, "</categories>");

    plain_line(out, 1, "<cells>");
    for (const auto& cell : database.cells) {
        indent(out, 2);
        out += "<cell><name>";
        out += xml_escape(cell.name);
        out += "</name>";
        if (cell.variant) {
            out += "<variant>";
            out += xml_escape(*cell.variant);
            out += "</variant>";
        }
        out += "</cell>\n";
    }
    plain_line(out, 1, "</cells>");

    plain_line(out, 1, "<items>");
    // A stopped call writes no more items; its caller drops the text.
    netlist::SparseInterruptCheck stop;
    // The check comes before each item, so a stop leaves the items written so far and the closing
    // tags below are still appended.
    for (const auto& item : database.items) {
        if (stop()) break;
        write_item(out, item);
    }
    plain_line(out, 1, "</items>");
    out += "</report-database>\n";
    return out;
}

}  // namespace zarvo::rdb
