/*
 * Builds and prints net endpoints: make chooses a single InstancePort for one port and a
 * GroupEndpoint for several, and to_string prints a group as the instance followed by its ports in
 * braces.
 */
#include "netlist/net_endpoint.hpp"

#include <cstdio>
#include <cstdlib>

namespace zarvo::netlist {

NetEndpoint NetEndpoint::make(std::string instance, std::vector<std::string> ports) {
    if (ports.empty()) {
        std::fputs("ports must not be empty\n", stderr);
        // The process aborts rather than reporting an error, so callers must never pass an empty
        // list.
        std::abort();
    }
    if (ports.size() == 1) {
        return {InstancePort{std::move(instance), std::move(ports.front())}};
    }
    return {GroupEndpoint{std::move(instance), std::move(ports)}};
}

std::string NetEndpoint::to_string() const {
    if (const auto* single = std::get_if<InstancePort>(&value)) return single->to_string();
    const auto& group = std::get<GroupEndpoint>(value);
    // An instance "a" with ports p and q prints as "a,{p,q}".
    std::string out = group.instance;
    out += ",{";
    for (size_t i = 0; i < group.ports.size(); ++i) {
        if (i) out += ',';
        out += group.ports[i];
    }
    out += '}';
    return out;
}

}  // namespace zarvo::netlist
