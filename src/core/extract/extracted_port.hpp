// One instance port in top-cell coordinates: the working record of matching.
#pragma once

#include <optional>
#include <string>

namespace zarvo::extract {

struct ExtractedPort {
    std::string instance;         // possibly "~"-joined
    std::string port;
    std::optional<double> width;  // micrometres
    std::optional<std::string> port_type;
    double x = 0.0;               // micrometres
    double y = 0.0;
    double orientation = 0.0;     // degrees, as placed

    bool operator==(const ExtractedPort&) const = default;
};

}  // namespace zarvo::extract
