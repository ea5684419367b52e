// Turning use-case results into Python values: texts as str, failures as
// ValueError, and the format words the functions take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "app/formats.hpp"
#include "python/binding.hpp"

namespace zarvo::python {

inline constexpr std::string_view kFormatError = "format must be 'yaml' or 'json'";
inline constexpr std::string_view kReportFormatError = "format must be 'yaml', 'json', or 'lyrdb'";

// ValueError carrying the failure's text, after `prefix`.
std::unexpected<ErrorSet> raise_app_error(const app::Error& error, std::string_view prefix = {});

// The text as a str, or its failure as ValueError.
PyResult<Ref> text_result(const app::Outcome<std::string>& text);

// A tolerance_nm port matching can use (0 or more), else ValueError.
PyResult<int64_t> checked_tolerance(int64_t tolerance_nm);

// "yaml" or "json" (pretty); any other word is refused with kFormatError.
// The functions ask only once all other work is done.
PyResult<app::TextFormat> text_format(std::string_view word);

}  // namespace zarvo::python
