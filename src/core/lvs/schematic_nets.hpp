// The schematic's nets by number: each end an instance and a port name
// numbered once. A million nets of four texts each take 128 MB; numbered,
// 16. The LVS run keeps them so while the layout is extracted and compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netlist/instance_port.hpp"
#include "netlist/net.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::lvs {

struct SchematicNets {
    struct End {
        uint32_t instance = 0;  // position among the instances; past them, in `other_instances`
        uint32_t port = 0;      // into `port_names`
    };
    std::vector<std::pair<End, End>> nets;  // in the nets' order
    std::vector<std::unique_ptr<const std::string>> other_instances;  // named by nets only
    std::vector<std::unique_ptr<const std::string>> port_names;
    size_t instance_count = 0;  // of the instances the numbers refer to

    std::string_view instance(const netlist::OrderedMap<std::string, std::string>& instances, uint32_t n) const {
        return n < instance_count ? std::string_view((instances.begin() + n)->first)
                                  : std::string_view(*other_instances[n - instance_count]);
    }
    std::string_view port(uint32_t n) const { return *port_names[n]; }
};

// The nets numbered against `instances`; the list is let go.
SchematicNets number_nets(const netlist::OrderedMap<std::string, std::string>& instances,
                          std::vector<netlist::Net>&& nets);

// A netlist of ports piled up at one point (gdsfactory's, taken with
// on_multi_connect="ignore") joins them more ways than the layout does: where
// an instance S lies between A and B, beside A-S.o1 and S.o2-B it may hold
// A-B. That is the path through S, which the layout's pairing does not make
// a joint of its own; such nets are dropped, judged on the whole list. Only
// nets whose two ends are each in another net are looked at, so a netlist
// that joins every port once is left as it is.
void drop_paths_through_instances(SchematicNets& nets);

// The nets as texts again, in their order.
std::vector<netlist::Net> net_list(const SchematicNets& nets,
                                   const netlist::OrderedMap<std::string, std::string>& instances);

}  // namespace zarvo::lvs
