// The one error type of the library: every fallible operation returns
// std::expected<T, CoreError>.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace zarvo::netlist {

struct GdsError {
    std::string message;
};

// A failed file operation: the system's error code and its own text.
struct IoError {
    std::error_code code;
    std::string message;
};

struct MetadataParseError {
    std::string message;
};

struct CellNotFound {
    std::string message;
};

struct SerializationError {
    std::string message;
};

struct ParseError {
    std::string message;
};

struct CoreError {
    std::variant<GdsError, IoError, MetadataParseError, CellNotFound,
                 SerializationError, ParseError>
        value;

    // The user-facing text: fixed prefix, then the carried text.
    std::string to_string() const;
    // Variant name with the payload, for logs and assertions only.
    std::string debug_string() const;
    // The I/O error behind an IoError; nullptr for every other kind.
    const IoError* cause() const;
};

CoreError gds_error(std::string message);
CoreError io_error(std::error_code code, std::string message);
// An IoError for errno-style failures, with the system's text for the code.
CoreError io_error_from_errno(int errnum);
CoreError metadata_parse_error(std::string message);
CoreError cell_not_found(std::string message);
CoreError serialization_error(std::string message);
CoreError parse_error(std::string message);

template <class T>
using Result = std::expected<T, CoreError>;

}  // namespace zarvo::netlist
