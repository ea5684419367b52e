// The one error type of the library: every fallible operation of the core
// returns std::expected<T, CoreError>. Below it, the document readers and
// the record readers built on them report a bare message, which their callers
// wrap as a ParseError; above it, the use cases of src/app turn it into the
// text shown to the user, and each front end shows that text its own way.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace zarvo::netlist {

// A failed file operation: the system's error code and its own text.
struct IoError {
    std::error_code code;
    std::string message;
};

struct GdsError {
    std::string message;
    // The file operation that failed, when one did (the message holds its text).
    std::optional<IoError> cause;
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

// The user asked the call to stop (netlist/interrupt.hpp); shown as its
// message alone.
struct Interrupted {
    std::string message;
};

struct CoreError {
    std::variant<GdsError, IoError, MetadataParseError, CellNotFound,
                 SerializationError, ParseError, Interrupted>
        value;

    // The user-facing text: fixed prefix, then the carried text.
    std::string to_string() const;
    // Variant name with the payload, for logs and assertions only.
    std::string debug_string() const;
    // The I/O error behind an IoError, or behind a GdsError that a failed
    // read caused; nullptr for every other error.
    const IoError* cause() const;
};

CoreError gds_error(std::string message, std::optional<IoError> cause = std::nullopt);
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
