// The flat netlist: instances with their components, two-ended nets and the
// circuit's exposed ports. Produced by layout extraction and by schematic
// conversion, compared by LVS.
#pragma once

#include <cstdint>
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

// An extracted netlist as extraction alone hands it out, for writing: each
// net end kept as numbers (the instance's position in `instances`, the port's
// in `port_names`) instead of two texts. Writes what the ExtractedNetlist
// with the same nets writes.
struct NumberedNetlist {
    struct End {
        uint32_t instance = 0;  // position in `instances`
        uint32_t port = 0;      // into `port_names`
    };
    OrderedMap<std::string, std::string> instances;  // instance name -> component
    std::vector<std::string> port_names;
    std::vector<End> net_ends;                       // p1, p2 of each net in turn
    OrderedMap<std::string, InstancePort> ports;      // exposed port -> instance port

    size_t net_count() const { return net_ends.size() / 2; }
    InstancePort end_text(size_t k) const;
    // The same netlist with its ends as texts.
    ExtractedNetlist expanded() const;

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
