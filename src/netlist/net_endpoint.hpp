// One end of a net as LVS reports it: a single port, or a group of
// equivalent ports of one instance.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "netlist/instance_port.hpp"

namespace zarvo::netlist {

struct GroupEndpoint {
    std::string instance;
    std::vector<std::string> ports;  // two or more, in the order given

    bool operator==(const GroupEndpoint&) const = default;
};

struct NetEndpoint {
    std::variant<InstancePort, GroupEndpoint> value;

    // One port gives a single endpoint, more give a group (order kept).
    // Calling it with no ports is a programming error.
    static NetEndpoint make(std::string instance, std::vector<std::string> ports);

    std::string to_string() const;
    bool is_single() const { return std::holds_alternative<InstancePort>(value); }

    bool operator==(const NetEndpoint&) const = default;
};

}  // namespace zarvo::netlist
