// A route bundle: the value of one entry of a netlist's `routes` map. Its
// links become nets on conversion; the strategy and settings are only kept.
#pragma once

#include <string>

#include "netlist/document.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/json_value.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

// "route_bundle", the strategy of a bundle that names none.
std::string default_routing_strategy();

struct Bundle {
    OrderedMap<InstancePort, InstancePort> links;  // source -> target
    std::string routing_strategy = default_routing_strategy();
    OrderedMap<std::string, JsonValue> settings;

    // "links", "routing_strategy", "settings", always all three.
    void serialize(TextWriter& w) const;

    bool operator==(const Bundle& o) const {
        return links == o.links && routing_strategy == o.routing_strategy && settings == o.settings;
    }
};

// A mapping with the keys "links", "routing_strategy", "settings" (each at most
// once, others skipped); in YAML an empty plain scalar is the default bundle,
// in JSON also a sequence of up to three values in that order.
doc::ReadResult<Bundle> read_bundle(const doc::Document& d, doc::NodeId id);

}  // namespace zarvo::netlist
