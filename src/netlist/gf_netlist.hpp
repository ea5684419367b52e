// One netlist in GDSFactory form: the content of a ".pic.yml" file or one
// entry of a map of named netlists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "netlist/bundle.hpp"
#include "netlist/core_error.hpp"
#include "netlist/document.hpp"
#include "netlist/instance.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/json_value.hpp"
#include "netlist/net.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

using Placement = OrderedMap<std::string, JsonValue>;  // setting name -> value

struct GfNetlist {
    OrderedMap<std::string, Instance> instances;
    OrderedMap<InstancePort, InstancePort> connections;
    OrderedMap<std::string, Bundle> routes;
    std::vector<Net> nets;
    OrderedMap<std::string, InstancePort> ports;      // exposed port -> instance port
    // Where two top-level ports lie at one point gdsfactory binds one to the
    // other by its name, without a comma ("S": "e1"). One whose other port
    // binds to an instance port is in `ports` with that instance port; one
    // bound to no instance port at all is kept here (port -> the other
    // port), for writing back only.
    OrderedMap<std::string, std::string> port_aliases;
    OrderedMap<std::string, Placement> placements;    // instance name -> settings
    // Every other top-level key of a read document, in order of first
    // appearance; written after "placements" as top-level keys of its own.
    OrderedMap<std::string, JsonValue> _extra;

    // "instances" and "ports" always; "connections", "routes", "nets",
    // "placements" only when not empty; then the extra keys.
    void serialize(TextWriter& w) const;
    Result<std::string> to_yaml() const;
    Result<std::string> to_json() const;  // pretty, two-space indent
    Result<std::string> to_json_compact() const;

    bool operator==(const GfNetlist& o) const {
        return instances == o.instances && connections == o.connections && routes == o.routes &&
               nets == o.nets && ports == o.ports && port_aliases == o.port_aliases &&
               placements == o.placements && _extra == o._extra;
    }
};

// The ports of `netlist.ports` named in `aliases` hold, as their `port`,
// the name of another top-level port they are bound to: each takes the
// instance port that one binds to, through any chain of such ports, or,
// where the chain ends at a name that is not a port of the map, moves to
// `port_aliases`. A port bound to an empty name, or through the chain back
// to itself, names no port: the first such, in map order, gives its key and
// the message, which names `netlist_name` where given.
struct PortAliasError {
    std::string port;
    std::string message;
};
std::optional<PortAliasError> bind_port_aliases(GfNetlist& netlist, const std::unordered_set<std::string>& aliases,
                                                std::optional<std::string_view> netlist_name);

// Reads one netlist from a mapping; known keys replace their field (the
// last occurrence wins), the key "_extra" is skipped, every other key goes
// to `_extra`. In YAML an empty plain scalar is the empty netlist. Anything
// else fails as an invalid type naming "Could not deserialize netlist".
// Ports bound to other top-level ports are bound as bind_port_aliases says;
// `name`, the netlist's key in a map, is what its errors call it.
doc::ReadResult<GfNetlist> read_gf_netlist(const doc::Document& d, doc::NodeId id,
                                           std::optional<std::string_view> name = std::nullopt);

// Parse the text and read one netlist. A YAML text with no document at all
// fails ("EOF while parsing a value").
doc::ReadResult<GfNetlist> gf_netlist_from_yaml(std::string_view text);
doc::ReadResult<GfNetlist> gf_netlist_from_json(std::string_view text);

}  // namespace zarvo::netlist
