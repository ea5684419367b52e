// The effective settings of one LVS run, merged from explicit values, the
// configuration file and the defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/zarvo_config.hpp"
#include "core/extract/port_group.hpp"
#include "core/shorts/layer_spec.hpp"

namespace zarvo::config {

inline constexpr int64_t kDefaultToleranceNm = 1;

// Derive groups from layout geometry.
struct AutoGroups {
    bool operator==(const AutoGroups&) const = default;
};

// Auto, or explicit groups (an empty list means none).
using EquivalentPorts = std::variant<AutoGroups, std::vector<extract::PortGroup>>;

struct LvsOptions {
    int64_t tolerance_nm = kDefaultToleranceNm;
    std::optional<std::string> top_cell;
    std::vector<shorts::LayerSpec> short_layers;
    std::vector<shorts::LayerPair> connected_layers;
    EquivalentPorts equivalent_ports = std::vector<extract::PortGroup>{};
    bool use_pins = true;

    bool operator==(const LvsOptions&) const = default;
};

// Each field: the explicit value when given, else the configured one, else
// the default. An explicit empty list counts as given.
LvsOptions resolve_lvs_options(const ZarvoConfig& config, std::optional<int64_t> tolerance_nm,
                               std::optional<std::vector<shorts::LayerSpec>> short_layers,
                               std::optional<std::vector<shorts::LayerPair>> connected_layers,
                               std::optional<EquivalentPorts> equivalent_ports, std::optional<bool> use_pins,
                               std::optional<std::string> top_cell);

}  // namespace zarvo::config
