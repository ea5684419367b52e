// The serialisable LVS report: every mismatch as a flat record of texts,
// with the verdict and the error count in front. Written as YAML or pretty
// JSON; downstream tools read its keys and error_type values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lvs/lvs_result.hpp"
#include "netlist/core_error.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::lvs {

struct InstanceError {
    std::string error_type;
    std::string name;
    std::optional<std::string> component;
    std::optional<std::string> schematic_component;
    std::optional<std::string> layout_component;
    bool operator==(const InstanceError&) const = default;
};

struct NetError {
    std::string error_type;
    std::vector<std::string> ports;
    bool operator==(const NetError&) const = default;
};

struct PortError {
    std::string error_type;
    std::string name;
    std::optional<std::string> instance_port;
    std::optional<std::string> schematic_port;
    std::optional<std::string> layout_port;
    bool operator==(const PortError&) const = default;
};

struct OpenError {
    std::vector<std::string> instance_ports;
    bool operator==(const OpenError&) const = default;
};

struct ShortError {
    std::string chain1;
    std::string chain2;
    std::vector<std::vector<std::array<double, 2>>> overlap_polygons;
    std::vector<std::string> through_chains;
    bool operator==(const ShortError&) const = default;
};

struct LvsReport {
    bool ok = true;
    uint64_t error_count = 0;
    std::vector<InstanceError> instance_errors;
    std::vector<NetError> net_errors;
    std::vector<PortError> port_errors;
    std::vector<OpenError> open_errors;
    std::vector<ShortError> short_errors;
    bool operator==(const LvsReport&) const = default;
};

// Copies the five lists into report records; `ok` as stored, `error_count`
// the number of records.
LvsReport build_lvs_report(const LvsResult& result);

// Keys in field order; empty lists and absent fields left out.
void serialize_report(netlist::TextWriter& w, const LvsReport& report);
netlist::Result<std::string> write_report_yaml(const LvsReport& report);
netlist::Result<std::string> write_report_json(const LvsReport& report);  // two-space indent

}  // namespace zarvo::lvs
