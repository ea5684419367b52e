// The flat netlist: instances with their components, two-ended nets and the
// circuit's exposed ports. Produced by layout extraction and by schematic
// conversion, compared by LVS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netlist/core_error.hpp"
#include "netlist/document.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/net.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

struct ExtractedNetlist {
    OrderedMap<std::string, std::string> instances;  // instance name -> component
    std::vector<Net> nets;
    OrderedMap<std::string, InstancePort> ports;      // exposed port -> instance port

    bool empty() const { return instances.empty() && nets.empty() && ports.empty(); }
    bool operator==(const ExtractedNetlist& o) const {
        return instances == o.instances && nets == o.nets && ports == o.ports;
    }

    // Writes "instances", "nets", "ports", each only when not empty.
    void serialize(TextWriter& w) const;
    Result<std::string> to_json() const;  // pretty, two-space indent
    Result<std::string> to_json_compact() const;
    Result<std::string> to_yaml() const;
};

doc::ReadResult<ExtractedNetlist> read_extracted_netlist(const doc::Document& d, doc::NodeId id);
// Parses the text and reads the record; the error is the reader's message.
doc::ReadResult<ExtractedNetlist> extracted_netlist_from_yaml(std::string_view text);
doc::ReadResult<ExtractedNetlist> extracted_netlist_from_json(std::string_view text);

}  // namespace zarvo::netlist
