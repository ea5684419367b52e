/*
 * Places cell ports through an instance transform: each point is mapped in database units, then
 * scaled by `dbu`, and each direction is mirrored and rotated.
 */
#include "core/extract/placed_port.hpp"

#include <cmath>

namespace zarvo::extract {

double placed_orientation(const InstanceTransform& t, int32_t rotation) {
    const double direction = static_cast<double>(rotation);
    // Mirroring turns a direction d into 360 - d before the rotation is added; a transform rotated
    // 90 and mirrored takes a port at 90 to 90 + 270 = 360, which fmod makes 0.
    return std::fmod(t.rotation + (t.mirror ? 360.0 - direction : direction), 360.0);
}

std::vector<PlacedPort> transform_ports(const std::vector<gds::CellPort>& ports, const InstanceTransform& t,
                                        double dbu) {
    std::vector<PlacedPort> placed;
    placed.reserve(ports.size());
    for (const gds::CellPort& p : ports) {
        auto [x, y] = place_point(t, p.x, p.y);
        PlacedPort out;
        out.name = p.name;
        out.port_type = p.port_type;
        out.x = static_cast<double>(x) * dbu;
        out.y = static_cast<double>(y) * dbu;
        out.orientation = placed_orientation(t, p.rotation);
        if (p.width) out.width = static_cast<double>(*p.width) * dbu;
        placed.push_back(std::move(out));
    }
    return placed;
}

}  // namespace zarvo::extract
