/*
 * Helpers that read the LVS result's enum and variant types uniformly, so callers need not switch
 * on each case themselves.
 */
#include "core/lvs/lvs_result.hpp"

namespace zarvo::lvs {

std::string_view mismatch_kind_text(MismatchKind kind) {
    // Any kind other than MissingInLayout reads as missing_in_schematic.
    return kind == MismatchKind::MissingInLayout ? "missing_in_layout" : "missing_in_schematic";
}

const std::string& InstanceMismatch::name() const {
    return std::visit([](const auto& v) -> const std::string& { return v.name; }, value);
}

bool NetMismatch::is_connection() const {
    return ports.size() == 2 && ports[0].is_single() && ports[1].is_single();
}

std::vector<InstancePort> endpoint_instance_ports(const NetEndpoint& endpoint) {
    if (const auto* single = std::get_if<InstancePort>(&endpoint.value)) return {*single};
    // A group expands to one port per name, all on the group's instance, in the group's order.
    const auto& group = std::get<netlist::GroupEndpoint>(endpoint.value);
    std::vector<InstancePort> out;
    out.reserve(group.ports.size());
    for (const std::string& port : group.ports) out.push_back({group.instance, port});
    return out;
}

}  // namespace zarvo::lvs
