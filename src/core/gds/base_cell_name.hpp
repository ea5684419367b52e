// GDSFactory decorates cell names with settings ("straight_L10_N2") and a
// "_gdsfactory..." suffix; schematics name the bare component.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::gds {

// The name cut before its first "_gdsfactory", then before the first "_"
// followed by an ASCII capital letter. The result may be empty.
std::string base_cell_name(std::string_view cell_name);

}  // namespace zarvo::gds
