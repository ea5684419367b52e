#include "core/lvs/schematic_nets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

void drop_paths_through_instances(SchematicNets& nets) {
    using End = SchematicNets::End;
    auto key = [](End e) { return uint64_t{e.instance} << 32 | e.port; };
    std::vector<uint64_t> ends;
    ends.reserve(2 * nets.nets.size());
    for (const auto& [a, b] : nets.nets) {
        ends.push_back(key(a));
        ends.push_back(key(b));
    }
    std::ranges::sort(ends);
    // The ends in two nets or more; almost always none.
    std::vector<uint64_t> busy;
    for (size_t k = 1; k < ends.size(); ++k)
        if (ends[k] == ends[k - 1] && (busy.empty() || busy.back() != ends[k])) busy.push_back(ends[k]);
    std::vector<uint64_t>().swap(ends);
    if (busy.empty()) return;
    auto busy_at = [&](End e) -> std::optional<size_t> {
        auto it = std::ranges::lower_bound(busy, key(e));
        if (it == busy.end() || *it != key(e)) return std::nullopt;
        return static_cast<size_t>(it - busy.begin());
    };

    // Each busy end's partners, sorted by instance.
    std::vector<std::vector<End>> partners(busy.size());
    for (const auto& [a, b] : nets.nets) {
        if (auto i = busy_at(a)) partners[*i].push_back(b);
        if (auto j = busy_at(b)) partners[*j].push_back(a);
    }
    for (auto& list : partners) std::ranges::sort(list, {}, key);
    // Piles of thousands at one point pair every way; judging each net
    // against all the others would cost their cube. Such a pile is left as
    // it is.
    uint64_t work = 0;
    for (const auto& [a, b] : nets.nets) {
        auto i = busy_at(a), j = busy_at(b);
        if (i && j) work += std::min(partners[*i].size(), partners[*j].size());
    }
    if (work > 64 * uint64_t{nets.nets.size()} + (uint64_t{1} << 20)) return;

    // Whether the partners of `j` hold a port of `instance` other than `port`.
    auto meets_other = [&](std::span<const End> list, uint32_t instance, uint32_t port) {
        auto first = std::ranges::partition_point(list, [&](End e) { return e.instance < instance; });
        for (auto q = first; q != list.end() && q->instance == instance; ++q)
            if (q->port != port) return true;
        return false;
    };
    std::vector<char> through(nets.nets.size(), 0);
    for (size_t n = 0; n < nets.nets.size(); ++n) {
        auto [a, b] = nets.nets[n];
        auto i = busy_at(a), j = busy_at(b);
        if (!i || !j || a.instance == b.instance) continue;
        if (partners[*j].size() < partners[*i].size()) {
            std::swap(a, b);
            std::swap(i, j);
        }
        for (End k : partners[*i]) {
            if (k.instance == a.instance || k.instance == b.instance) continue;
            if (meets_other(partners[*j], k.instance, k.port)) {
                through[n] = 1;
                break;
            }
        }
    }
    size_t kept = 0;
    for (size_t n = 0; n < nets.nets.size(); ++n)
        if (!through[n]) nets.nets[kept++] = nets.nets[n];
    nets.nets.resize(kept);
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
