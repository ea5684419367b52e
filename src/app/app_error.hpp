// What a use case hands back when it fails: the text the user is shown,
// complete. The command line prints it after "Error: "; the Python module
// raises it as ValueError, some functions putting their own words before it.
#pragma once

#include <expected>
#include <string>

#include "netlist/core_error.hpp"

namespace zarvo::app {

struct Error {
    std::string message;
};

template <class T>
using Outcome = std::expected<T, Error>;

inline std::unexpected<Error> failure(std::string message) { return std::unexpected(Error{std::move(message)}); }

// A core failure, as its kind words it ("GDS file error: ...").
inline std::unexpected<Error> failure(const netlist::CoreError& error) { return failure(error.to_string()); }

// A writer failure (a text that is not valid UTF-8): the writer's own
// message, without the kind's prefix.
inline std::unexpected<Error> writer_failure(const netlist::CoreError& error) {
    if (const auto* s = std::get_if<netlist::SerializationError>(&error.value)) return failure(s->message);
    return failure(error);
}

}  // namespace zarvo::app
