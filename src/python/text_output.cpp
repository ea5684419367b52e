/*
 * Turns app failures into ValueError, optionally prefixed, and checks the tolerance and format
 * words before the bound functions use them.
 */
#include "python/text_output.hpp"

namespace zarvo::python {

std::unexpected<ErrorSet> raise_app_error(const app::Error& error, std::string_view prefix) {
    // With no prefix the failure's message goes out as it stands.
    if (prefix.empty()) return raise_value_error(error.message);
    return raise_value_error(std::string(prefix) + error.message);
}

PyResult<Ref> text_result(const app::Outcome<std::string>& text) {
    if (!text) return raise_app_error(text.error());
    return new_str(*text);
}

PyResult<int64_t> checked_tolerance(int64_t tolerance_nm) {
    // Below 0 no two ports ever meet: every connection would be reported open.
    if (tolerance_nm < 0) {
        // A tolerance of -5 yields a message ending "got -5".
        return raise_value_error("tolerance_nm must be a whole number of nanometres, 0 or more; got " +
                                 std::to_string(tolerance_nm));
    }
    return tolerance_nm;
}

PyResult<app::TextFormat> text_format(std::string_view word) {
    std::optional<app::TextFormat> format = app::parse_text_format(word);
    // Every word parse_text_format rejects gets the same kFormatError text.
    if (!format) return raise_value_error(kFormatError);
    return *format;
}

}  // namespace zarvo::python
