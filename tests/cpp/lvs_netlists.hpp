// Small netlists for the LVS suites, written the way reports show them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/lvs/lvs_result.hpp"
#include "netlist/extracted_netlist.hpp"

namespace lvs_test {

using zarvo::netlist::ExtractedNetlist;
using zarvo::netlist::InstancePort;
using zarvo::netlist::Net;

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

// "instance,port"
inline InstancePort ip(const char* text) { return *InstancePort::parse(text); }

inline std::vector<Net> nets(Pairs connections) {
    std::vector<Net> out;
    for (auto [a, b] : connections) out.push_back({ip(a), ip(b)});
    return out;
}

// instances: name -> component; nets: "a,o1" -> "b,o1"; ports: name -> "a,o1"
inline ExtractedNetlist netlist(Pairs instances, Pairs connections = {}, Pairs ports = {}) {
    ExtractedNetlist n;
    for (auto [name, component] : instances) n.instances.insert_or_assign(name, component);
    n.nets = nets(connections);
    for (auto [name, port] : ports) n.ports.insert_or_assign(name, ip(port));
    return n;
}

inline zarvo::lvs::NetMismatch connection(zarvo::lvs::MismatchKind kind, const char* a, const char* b) {
    return {kind, {{ip(a)}, {ip(b)}}};
}

// Net errors as report texts: "missing_in_layout a,o1 b,o1".
inline std::vector<std::string> net_texts(const zarvo::lvs::LvsResult& r) {
    std::vector<std::string> out;
    for (const auto& m : r.net_errors) {
        std::string t(zarvo::lvs::mismatch_kind_text(m.kind));
        for (const auto& e : m.ports) t += " " + e.to_string();
        out.push_back(t);
    }
    return out;
}

// Open errors as texts: "a,o1 a,o2".
inline std::vector<std::string> open_texts(const zarvo::lvs::LvsResult& r) {
    std::vector<std::string> out;
    for (const auto& entry : r.open_errors) {
        std::string t;
        for (const auto& p : entry) t += (t.empty() ? "" : " ") + p.to_string();
        out.push_back(t);
    }
    return out;
}

}  // namespace lvs_test
