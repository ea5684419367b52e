/*
 * Formats a CoreError as user text, as a debug string, or as its underlying I/O cause, and
 * provides one constructor function per variant. Both formatters visit the variant and choose
 * per-type text at compile time: prefix_of gives user prefixes and name_of gives debug names.
 */
#include "netlist/core_error.hpp"

#include <cstring>
#include <type_traits>

namespace zarvo::netlist {

namespace {

// The final else covers ParseError, the one remaining alternative. Interrupted gets an empty
// prefix, so only its message is shown.
template <class T>
constexpr const char* prefix_of() {
    if constexpr (std::is_same_v<T, GdsError>) return "GDS file error: ";
    else if constexpr (std::is_same_v<T, IoError>) return "IO error: ";
    else if constexpr (std::is_same_v<T, MetadataParseError>) return "Failed to parse metadata: ";
    else if constexpr (std::is_same_v<T, CellNotFound>) return "Cell not found: ";
    else if constexpr (std::is_same_v<T, SerializationError>) return "Serialization error: ";
    else if constexpr (std::is_same_v<T, Interrupted>) return "";
    else return "Parse error: ";
}

template <class T>
constexpr const char* name_of() {
    if constexpr (std::is_same_v<T, GdsError>) return "GdsError";
    else if constexpr (std::is_same_v<T, IoError>) return "IoError";
    else if constexpr (std::is_same_v<T, MetadataParseError>) return "MetadataParseError";
    else if constexpr (std::is_same_v<T, CellNotFound>) return "CellNotFound";
    else if constexpr (std::is_same_v<T, SerializationError>) return "SerializationError";
    else if constexpr (std::is_same_v<T, Interrupted>) return "Interrupted";
    else return "ParseError";
}

// Only double quotes and backslashes are escaped; for example, a"b becomes "a\"b". Other
// characters, newlines included, are copied as they are.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// For example, CellNotFound{"top"} becomes "Cell not found: top".
std::string CoreError::to_string() const {
    return std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            return std::string(prefix_of<T>()) + e.message;
        },
        value);
}

std::string CoreError::debug_string() const {
    return std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // IoError is the one variant whose debug form includes its numeric code, for example
            // IoError(Os { code: 2, message: "..." }).
            if constexpr (std::is_same_v<T, IoError>) {
                return std::string("IoError(Os { code: ") + std::to_string(e.code.value()) +
                       ", message: " + quoted(e.message) + " })";
            } else {
                // Every other variant prints as its name with the quoted message, such as
                // ParseError("bad").
                return std::string(name_of<T>()) + "(" + quoted(e.message) + ")";
            }
        },
        value);
}

const IoError* CoreError::cause() const {
    if (const auto* io = std::get_if<IoError>(&value)) return io;
    // A GdsError gives a cause only when one was attached; without one it falls through to
    // nullptr.
    if (const auto* gds = std::get_if<GdsError>(&value); gds && gds->cause) return &*gds->cause;
    return nullptr;
}

CoreError gds_error(std::string message, std::optional<IoError> cause) {
    return {GdsError{std::move(message), std::move(cause)}};
}
CoreError io_error(std::error_code code, std::string message) {
    return {IoError{code, std::move(message)}};
}
// The code is placed in the generic category, and the message adds the number after the system
// text; for errnum 2 it ends in " (os error 2)".
CoreError io_error_from_errno(int errnum) {
    std::error_code code(errnum, std::generic_category());
    return io_error(code, std::strerror(errnum) + std::string(" (os error ") +
                              std::to_string(errnum) + ")");
}
CoreError metadata_parse_error(std::string message) {
    return {MetadataParseError{std::move(message)}};
}
CoreError cell_not_found(std::string message) { return {CellNotFound{std::move(message)}}; }
CoreError serialization_error(std::string message) {
    return {SerializationError{std::move(message)}};
}
CoreError parse_error(std::string message) { return {ParseError{std::move(message)}}; }

}  // namespace zarvo::netlist
