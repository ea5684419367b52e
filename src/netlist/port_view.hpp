// A non-owning (instance, port) pair for the lookup tables of conversion and
// simplification, which borrow their names from the netlist being worked on.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "netlist/hash_combine.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::netlist {

struct PortView {
    std::string_view instance;
    std::string_view port;

    PortView() = default;
    PortView(std::string_view i, std::string_view p) : instance(i), port(p) {}
    PortView(const InstancePort& p) : instance(p.instance), port(p.port) {}  // NOLINT: borrows

    InstancePort to_owned() const { return {std::string(instance), std::string(port)}; }

    bool operator==(const PortView&) const = default;
    // Byte-wise order by instance, then port, as InstancePort orders.
    std::strong_ordering operator<=>(const PortView& other) const {
        if (auto c = instance.compare(other.instance); c != 0) return c <=> 0;
        return port.compare(other.port) <=> 0;
    }
};

struct PortViewHash {
    size_t operator()(const PortView& p) const noexcept {
        size_t h = std::hash<std::string_view>{}(p.instance);
        return hash_combine(h, std::hash<std::string_view>{}(p.port));
    }
};

}  // namespace zarvo::netlist
