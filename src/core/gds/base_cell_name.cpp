/*
 * Strips decorations from a cell name by cutting at fixed markers.
 */
#include "core/gds/base_cell_name.hpp"

namespace zarvo::gds {

std::string base_cell_name(std::string_view name) {
    if (size_t cut = name.find("_gdsfactory"); cut != std::string_view::npos) name = name.substr(0, cut);
    // The bound i + 1 < size keeps name[i + 1] in range; "a_B" gives "a".
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '_' && name[i + 1] >= 'A' && name[i + 1] <= 'Z') return std::string(name.substr(0, i));
    }
    return std::string(name);
}

}  // namespace zarvo::gds
