#include "core/lvs/schematic_selection.hpp"

namespace zarvo::lvs {

netlist::SchematicSpec split_schematic_spec(std::string_view text) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < text.size() &&
        text[colon + 1] != '\\' && text[colon + 1] != '/') {
        return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
    }
    return {std::nullopt, std::string(text)};
}

}  // namespace zarvo::lvs
