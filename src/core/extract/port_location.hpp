// Where an instance port lies in the top cell, as later stages need it.
#pragma once

#include <optional>

namespace zarvo::extract {

struct PortLocation {
    std::optional<double> width;  // micrometres
    double x = 0.0;               // micrometres, top-cell frame
    double y = 0.0;

    bool operator==(const PortLocation&) const = default;
};

}  // namespace zarvo::extract
