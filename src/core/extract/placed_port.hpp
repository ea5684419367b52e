// A cell's ports placed through an instance transform into top-cell
// micrometres.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/extract/instance_transform.hpp"
#include "core/gds/cell_port.hpp"

namespace zarvo::extract {

struct PlacedPort {
    std::optional<double> width;  // micrometres
    std::string name;
    std::optional<std::string> port_type;
    double x = 0.0;               // micrometres
    double y = 0.0;
    double orientation = 0.0;     // degrees; fmod by 360, so it may be negative

    bool operator==(const PlacedPort&) const = default;
};

// The direction, in degrees, of a port at `rotation` in its cell once placed.
double placed_orientation(const InstanceTransform& transform, int32_t rotation);

// One placed port per cell port, in order; `dbu` is micrometres per database unit.
std::vector<PlacedPort> transform_ports(const std::vector<gds::CellPort>& ports, const InstanceTransform& transform,
                                        double dbu);

}  // namespace zarvo::extract
