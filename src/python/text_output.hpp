// Turning core results into Python values: netlists written in the chosen
// format, and core failures into ValueError.
#pragma once

#include <string>
#include <string_view>

#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "python/binding.hpp"

namespace zarvo::python {

inline constexpr std::string_view kFormatError = "format must be 'yaml' or 'json'";

// ValueError carrying the error's display text.
std::unexpected<ErrorSet> raise_core_error(const netlist::CoreError& error);

// The writer's text as a str; a writer failure becomes ValueError with the
// writer's own message.
PyResult<Ref> written(const netlist::Result<std::string>& text);

// "yaml" or "json" (pretty); any other format is refused only here, once
// all other work is done.
PyResult<Ref> extracted_to_text(const netlist::ExtractedNetlist& netlist, std::string_view format);

}  // namespace zarvo::python
