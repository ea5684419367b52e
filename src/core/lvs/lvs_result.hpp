// The in-memory outcome of one LVS run: every difference between the
// layout's extracted netlist and the schematic's flat view, in five lists,
// and the pass flag.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "netlist/instance_port.hpp"
#include "netlist/net_endpoint.hpp"

namespace zarvo::lvs {

using netlist::InstancePort;
using netlist::NetEndpoint;

// Which side lacks a thing.
enum class MismatchKind : bool {
    MissingInLayout = false,     // present in the schematic only
    MissingInSchematic = true,   // present in the layout only
};

// "missing_in_layout" or "missing_in_schematic".
std::string_view mismatch_kind_text(MismatchKind kind);

struct InstanceMismatch {
    struct MissingInLayout {
        std::string name;
        std::string component;  // the schematic's
        bool operator==(const MissingInLayout&) const = default;
    };
    struct MissingInSchematic {
        std::string name;
        std::string component;  // the layout's
        bool operator==(const MissingInSchematic&) const = default;
    };
    struct ComponentMismatch {
        std::string name;
        std::string schematic_component;
        std::string layout_component;
        bool operator==(const ComponentMismatch&) const = default;
    };

    std::variant<MissingInLayout, MissingInSchematic, ComponentMismatch> value;

    // The instance name, whatever the variant.
    const std::string& name() const;
    bool operator==(const InstanceMismatch&) const = default;
};

// Two endpoints: one connection that one side lacks. More: endpoints joined
// on one side only (after merging).
struct NetMismatch {
    MismatchKind kind = MismatchKind::MissingInLayout;
    std::vector<NetEndpoint> ports;

    // Exactly two endpoints, both single ports.
    bool is_connection() const;
    bool operator==(const NetMismatch&) const = default;
};

struct PortMismatch {
    struct MissingInLayout {
        std::string name;
        InstancePort instance_port;  // where the schematic binds it
        bool operator==(const MissingInLayout&) const = default;
    };
    struct MissingInSchematic {
        std::string name;
        InstancePort instance_port;  // where the layout binds it
        bool operator==(const MissingInSchematic&) const = default;
    };
    struct Mismatch {
        std::string name;
        InstancePort schematic_port;
        InstancePort layout_port;
        bool operator==(const Mismatch&) const = default;
    };

    std::variant<MissingInLayout, MissingInSchematic, Mismatch> value;

    bool operator==(const PortMismatch&) const = default;
};

// Layout instance ports in no connection and not exported.
using OpenPorts = std::vector<InstancePort>;

// A point in top-cell micrometres.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A short between two owner chains. The member lists say which instance
// ports each chain joins; no report writes them.
struct GeometricShort {
    std::string chain1;
    std::string chain2;
    std::vector<std::vector<Point>> overlap_polygons;
    std::vector<InstancePort> chain1_members;
    std::vector<InstancePort> chain2_members;
    std::vector<std::string> through_chains;

    bool operator==(const GeometricShort&) const = default;
};

struct LvsResult {
    std::vector<InstanceMismatch> instance_errors;
    std::vector<NetMismatch> net_errors;
    std::vector<PortMismatch> port_errors;
    std::vector<OpenPorts> open_errors;
    std::vector<GeometricShort> shorts;
    bool ok = true;

    bool all_lists_empty() const {
        return instance_errors.empty() && net_errors.empty() && port_errors.empty() &&
               open_errors.empty() && shorts.empty();
    }
    // Sets the verdict from the lists; every step that changes them calls it.
    void update_ok() { ok = all_lists_empty(); }

    bool operator==(const LvsResult&) const = default;
};

// The instance ports an endpoint stands for: one for a single port, one per
// port name (in order) for a group.
std::vector<InstancePort> endpoint_instance_ports(const NetEndpoint& endpoint);

}  // namespace zarvo::lvs
