/*
 * Builds one run's LVS options by taking each setting from the explicit argument when present,
 * else from the configuration file, else from the default.
 */
#include "config/lvs_options.hpp"

namespace zarvo::config {

namespace {

EquivalentPorts from_config(const EquivalentPortsConfig& configured) {
    // The configured literal "auto" becomes AutoGroups; a table becomes one port group per
    // component entry, with its port list.
    if (std::holds_alternative<AutoLiteral>(configured)) return AutoGroups{};
    std::vector<extract::PortGroup> groups;
    for (const auto& [component, ports] : std::get<PortGroupTable>(configured)) {
        groups.push_back({component, ports});
    }
    return groups;
}

}  // namespace

LvsOptions resolve_lvs_options(const ZarvoConfig& config, std::optional<int64_t> tolerance_nm,
                               std::optional<std::vector<shorts::LayerSpec>> short_layers,
                               std::optional<std::vector<shorts::LayerPair>> connected_layers,
                               std::optional<EquivalentPorts> equivalent_ports, std::optional<bool> use_pins,
                               std::optional<std::string> top_cell) {
    LvsOptions o;
    // An explicit 5 beats a configured 3; with neither, the tolerance is kDefaultToleranceNm,
    // which is 1.
    o.tolerance_nm = tolerance_nm.value_or(config.tolerance.value_or(kDefaultToleranceNm));
    if (short_layers) o.short_layers = std::move(*short_layers);
    else if (config.short_layers) o.short_layers = *config.short_layers;
    if (connected_layers) o.connected_layers = std::move(*connected_layers);
    else if (config.connected_layers) o.connected_layers = *config.connected_layers;
    if (equivalent_ports) o.equivalent_ports = std::move(*equivalent_ports);
    else if (config.equivalent_ports) o.equivalent_ports = from_config(*config.equivalent_ports);
    o.use_pins = use_pins.value_or(config.use_pins.value_or(true));
    // With no explicit or configured top cell, it stays nullopt.
    if (top_cell) o.top_cell = std::move(top_cell);
    else o.top_cell = config.top_cell;
    return o;
}

}  // namespace zarvo::config
