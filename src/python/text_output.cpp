#include "python/text_output.hpp"

#include <variant>

namespace zarvo::python {

std::unexpected<ErrorSet> raise_core_error(const netlist::CoreError& error) {
    return raise_value_error(error.to_string());
}

PyResult<Ref> written(const netlist::Result<std::string>& text) {
    if (!text) {
        if (const auto* e = std::get_if<netlist::SerializationError>(&text.error().value)) {
            return raise_value_error(e->message);
        }
        return raise_core_error(text.error());
    }
    return new_str(*text);
}

PyResult<Ref> extracted_to_text(const netlist::ExtractedNetlist& netlist, std::string_view format) {
    if (format == "yaml") return written(netlist.to_yaml());
    if (format == "json") return written(netlist.to_json());
    return raise_value_error(kFormatError);
}

}  // namespace zarvo::python
