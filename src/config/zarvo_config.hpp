// Settings of one configuration file (zarvo.toml, or [tool.zarvo] of
// pyproject.toml) and the search for the nearest one.
#pragma once

#include <cstdint>
#include <expected>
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

// A GDS layer number or datatype: 16 bits, unsigned.
inline constexpr int64_t kMaxGdsLayerNumber = 65535;
inline constexpr bool is_gds_layer_number(int64_t n) { return n >= 0 && n <= kMaxGdsLayerNumber; }

// Why a text cannot be used: what is wrong and where ("line 2: 'tolerance'
// must be ...", "line 1: unknown key 'top_cell' (did you mean 'top-cell'?)"),
// without the file's name. A key that names none of the six settings is
// such a fault: the file is zarvo's own, and a setting misspelt would
// otherwise pass for one left out.
using ConfigTextError = std::string;

// The six settings at the top level of a zarvo.toml text.
std::expected<ZarvoConfig, ConfigTextError> read_zarvo_toml(std::string_view text);

// What a pyproject.toml text holds for zarvo: the settings of its
// [tool.zarvo] table (none without one), and the tables of [tool] named so
// in another letter case ("tool.Zarvo"), which are not read.
struct PyprojectText {
    std::optional<ZarvoConfig> settings;
    std::vector<std::string> lookalikes;

    bool operator==(const PyprojectText&) const = default;
};
std::expected<PyprojectText, ConfigTextError> read_pyproject_toml(std::string_view text);

// The nearest configuration: the file it came from (none when no file holds
// one), and warning lines naming the files they are about: a [tool.zarvo]
// table of a pyproject.toml that a zarvo.toml beside it leaves unread, and
// a [tool.Zarvo] table met on the way, which is not read.
struct FoundConfig {
    ZarvoConfig settings;
    std::optional<std::filesystem::path> file;
    std::vector<std::string> warnings;
};

// A configuration file that exists but cannot be used; the message names
// the file, and the key and what it must hold where a value is at fault.
struct ConfigError {
    std::string message;
};

// The settings of the nearest configuration, walking up from `start`. A file
// that is found ends the search: when it cannot be read, is not TOML or holds
// a wrong value, that is the error (no file further up stands in for it).
std::expected<FoundConfig, ConfigError> find_config_from(const std::filesystem::path& start);

// find_config_from the current directory (or, when that cannot be known, the
// two file names tried once as relative paths).
std::expected<FoundConfig, ConfigError> find_config();

}  // namespace zarvo::config
