// One group of equivalent ports of one component, whatever its source (pins,
// geometry, the command line, Python or the configuration file).
#pragma once

#include <string>
#include <vector>

namespace zarvo::extract {

struct PortGroup {
    std::string component;           // base cell name
    std::vector<std::string> ports;  // order given; may repeat a name
    // The layout cell whose pin this is: cells of one component may differ
    // in their pins (a lone pad's over five ports, a pad array's pads' over
    // two), so the group applies to that cell's instances alone. Empty: to
    // every instance of the component.
    std::string cell = {};

    bool operator==(const PortGroup&) const = default;
};

}  // namespace zarvo::extract
