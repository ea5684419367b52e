#include "core/lvs/schematic_nets.hpp"

#include <algorithm>
#include <array>

#include <unordered_map>

namespace zarvo::lvs {

namespace {

// Texts numbered in first-sight order; the numbers' texts stay in place.
struct Numbering {
    std::unordered_map<std::string_view, uint32_t> numbers;
    std::vector<std::unique_ptr<const std::string>>* texts;
    uint32_t first = 0;

    uint32_t operator()(const std::string& text) {
        auto it = numbers.find(text);
        if (it != numbers.end()) return it->second;
        texts->push_back(std::make_unique<const std::string>(text));
        const auto n = static_cast<uint32_t>(first + texts->size() - 1);
        numbers.emplace(*texts->back(), n);
        return n;
    }
};

}  // namespace

SchematicNets number_nets(const netlist::OrderedMap<std::string, std::string>& instances,
                          std::vector<netlist::Net>&& nets) {
    SchematicNets out;
    out.instance_count = instances.size();
    out.nets.reserve(nets.size());
    Numbering others{{}, &out.other_instances, static_cast<uint32_t>(instances.size())};
    Numbering ports{{}, &out.port_names, 0};
    // Nets come in about the order of their instances, a few runs of them
    // interleaved: an end's instance is mostly at, or just after, one of the
    // last few found, which are tried before the map.
    constexpr size_t kRecent = 4;
    std::array<uint32_t, kRecent> recent;
    recent.fill(0);
    const auto count = static_cast<uint32_t>(instances.size());
    auto at = [&](uint32_t p, const std::string& name) { return p < count && (instances.begin() + p)->first == name; };
    auto instance = [&](const std::string& name) {
        for (size_t k = 0; k < kRecent; ++k) {
            uint32_t p = recent[k];
            if (!at(p, name) && !at(++p, name)) continue;
            std::copy_backward(recent.begin(), recent.begin() + k, recent.begin() + k + 1);
            recent[0] = p;
            return p;
        }
        auto it = instances.find(name);
        if (it == instances.end()) return others(name);
        const auto p = static_cast<uint32_t>(it - instances.begin());
        std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
        recent[0] = p;
        return p;
    };
    for (const netlist::Net& net : nets) {
        SchematicNets::End a{instance(net.p1.instance), ports(net.p1.port)};
        SchematicNets::End b{instance(net.p2.instance), ports(net.p2.port)};
        out.nets.emplace_back(a, b);
    }
    std::vector<netlist::Net>().swap(nets);  // `= {}` would keep the storage
    return out;
}

std::vector<netlist::Net> net_list(const SchematicNets& nets,
                                   const netlist::OrderedMap<std::string, std::string>& instances) {
    std::vector<netlist::Net> out;
    out.reserve(nets.nets.size());
    auto end = [&](SchematicNets::End e) {
        return netlist::InstancePort{std::string(nets.instance(instances, e.instance)), std::string(nets.port(e.port))};
    };
    for (const auto& [a, b] : nets.nets) out.push_back({end(a), end(b)});
    return out;
}

}  // namespace zarvo::lvs
