// One two-ended connection; the same record in both netlist forms.
#pragma once

#include <vector>

#include "netlist/document.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

struct Net {
    InstancePort p1;
    InstancePort p2;

    bool operator==(const Net&) const = default;
};

// {"p1": "a,o1", "p2": "b,o1"}; a missing end reads as empty in both fields.
// JSON also takes [p1, p2] with at most two elements; YAML an empty scalar.
doc::ReadResult<Net> read_net(const doc::Document& d, doc::NodeId id);
void write_net(TextWriter& w, const Net& net);
// The "nets" key and its list, written only when the list is not empty.
void write_nets_field(TextWriter& w, const std::vector<Net>& nets);

}  // namespace zarvo::netlist
