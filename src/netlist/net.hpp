// One two-ended connection; the same record in both netlist forms.
#pragma once

#include "netlist/instance_port.hpp"

namespace zarvo::netlist {

struct Net {
    InstancePort p1;
    InstancePort p2;

    bool operator==(const Net&) const = default;
};

}  // namespace zarvo::netlist
