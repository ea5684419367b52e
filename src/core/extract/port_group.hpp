// One group of equivalent ports of one component, whatever its source (pins,
// geometry, the command line, Python or the configuration file).
#pragma once

#include <string>
#include <vector>

namespace zarvo::extract {

struct PortGroup {
    std::string component;           // base cell name
    std::vector<std::string> ports;  // order given; may repeat a name

    bool operator==(const PortGroup&) const = default;
};

}  // namespace zarvo::extract
