// A reference to one port of one instance; text form "instance,port".
#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "netlist/hash_combine.hpp"

namespace zarvo::netlist {

struct InstancePort {
    std::string instance;
    std::string port;

    std::string to_string() const;
    // Splits at the first comma and trims Unicode White_Space from both parts.
    // The error is the message text naming the whole input.
    static std::expected<InstancePort, std::string> parse(std::string_view text);

    bool operator==(const InstancePort&) const = default;
    // Byte-wise order by instance, then port (std::string compares as unsigned bytes).
    std::strong_ordering operator<=>(const InstancePort& other) const {
        if (auto c = instance.compare(other.instance); c != 0) return c <=> 0;
        return port.compare(other.port) <=> 0;
    }
};

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

// A netlist's top-level port bound to another top-level port gives that
// port's name, which has no comma: the name, trimmed as a port name is; or
// nothing for a text with a comma.
std::optional<std::string_view> top_port_name(std::string_view text);

struct InstancePortHash {
    size_t operator()(const InstancePort& p) const noexcept {
        size_t h = std::hash<std::string_view>{}(p.instance);
        return hash_combine(h, std::hash<std::string_view>{}(p.port));
    }
};

}  // namespace zarvo::netlist

template <>
struct std::hash<zarvo::netlist::InstancePort> : zarvo::netlist::InstancePortHash {};
