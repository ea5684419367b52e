#include "core/lvs/equivalence_group.hpp"

#include <algorithm>

namespace zarvo::lvs {

std::vector<std::string> equivalence_group(std::optional<std::string_view> component, std::string_view port,
                                           const std::vector<PortGroup>& groups) {
    if (component) {
        for (const PortGroup& g : groups) {
            if (g.component == *component && std::ranges::find(g.ports, port) != g.ports.end()) return g.ports;
        }
    }
    return {std::string(port)};
}

}  // namespace zarvo::lvs
