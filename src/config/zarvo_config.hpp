// Settings of one configuration file (zarvo.toml, or [tool.zarvo] of
// pyproject.toml) and the search for the nearest one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/shorts/layer_spec.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::config {

// The text "auto": derive equivalent-port groups from layout geometry.
struct AutoLiteral {
    bool operator==(const AutoLiteral&) const = default;
};

// Component name to its equivalent port names, in file order.
using PortGroupTable = netlist::OrderedMap<std::string, std::vector<std::string>>;

using EquivalentPortsConfig = std::variant<AutoLiteral, PortGroupTable>;

struct ZarvoConfig {
    std::optional<int64_t> tolerance;
    std::optional<std::string> top_cell;
    std::optional<std::vector<shorts::LayerSpec>> short_layers;
    std::optional<std::vector<shorts::LayerPair>> connected_layers;
    std::optional<EquivalentPortsConfig> equivalent_ports;
    std::optional<bool> use_pins;

    bool operator==(const ZarvoConfig&) const = default;
};

// Reads the six settings from the top level of a zarvo.toml text; nullopt
// when the text is not TOML or a setting has the wrong shape.
std::optional<ZarvoConfig> read_zarvo_toml(std::string_view text);

// Reads a pyproject.toml text: nullopt when it fails to read; an empty
// optional inside when it reads but has no [tool.zarvo] table.
std::optional<std::optional<ZarvoConfig>> read_pyproject_toml(std::string_view text);

// The settings of the nearest configuration, walking up from `start`; a file
// that fails to read counts as absent. All settings absent when none is found.
ZarvoConfig find_config_from(const std::filesystem::path& start);

// find_config_from the current directory (or, when that cannot be known, the
// two file names tried once as relative paths).
ZarvoConfig find_config();

}  // namespace zarvo::config
