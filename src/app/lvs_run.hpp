// The LVS run: load and extract the layout, choose and flatten the schematic,
// align instance names, compare, and run the follow-up passes; then its
// report. The whole pipeline with settings already resolved, and the use case
// that resolves them from the caller's, the configuration and the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app_error.hpp"
#include "app/formats.hpp"
#include "config/lvs_options.hpp"
#include "core/extract/port_group.hpp"
#include "core/extract/port_table.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/lvs_run.hpp"
#include "core/shorts/layer_spec.hpp"
#include "netlist/core_error.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::app {

// Takes the schematics over: they are let go once the compared view is
// chosen, before the layout is extracted.
netlist::Result<lvs::LvsRun> run_lvs(netlist::RecursiveNetlist schematics, const std::filesystem::path& layout_path,
                                     const config::LvsOptions& options);
// `port_places`: whether the run keeps where every port lies and the
// schematic's positions by name, which only the lyrdb report reads (short
// detection keeps the port places whatever it is given).
netlist::Result<lvs::LvsRun> run_lvs_schematics(netlist::LvsSchematics schematics,
                                                const std::filesystem::path& layout_path,
                                                const config::LvsOptions& options, bool port_places = true);

// The report's cell name when the run knows no top cell: the layout file's
// stem, or "top" when it has no stem that is valid UTF-8.
std::string report_name(const std::filesystem::path& layout_path);

// The run's report: YAML, pretty JSON, or lyrdb XML whose cell is the
// layout's top cell (else named by report_name). A writer failure is its
// SerializationError.
netlist::Result<std::string> lvs_report_text(const lvs::LvsRun& run, const std::filesystem::path& layout_path,
                                             ReportFormat format);

// Whether an instance error survives the shorts filter: a layout instance
// missing in the schematic is dropped when it named a short that the
// post-shorts pass removed (in `before`, not in `after`) and its component
// has no ports.
bool keep_instance_mismatch(const lvs::InstanceMismatch& mismatch,
                            const std::unordered_set<std::string>& before,
                            const std::unordered_set<std::string>& after,
                            const extract::ComponentPortTable& port_table);

// ---------------------------------------------------------------------------
// The use case

// The settings a caller gives for one run; each left unset comes from the
// nearest configuration file, else its default.
struct LvsRequest {
    std::optional<int64_t> tolerance_nm = {};
    std::optional<std::vector<shorts::LayerSpec>> short_layers = {};
    std::optional<std::vector<shorts::LayerPair>> connected_layers = {};
    std::optional<config::EquivalentPorts> equivalent_ports = {};
    std::optional<bool> use_pins = {};
    std::optional<std::string> top_cell = {};
};

// The settings of one run: the request's, else the nearest configuration's,
// else the defaults; and a warning line for each key of that configuration
// that names no setting, for the caller to show. A configuration that cannot
// be used is the failure, its message naming the file.
struct LvsSettings {
    config::LvsOptions options;
    std::vector<std::string> warnings;
    std::optional<std::filesystem::path> file;  // the configuration file read, if any
    // That file, when the top cell is its top-cell setting, not the caller's.
    std::optional<std::filesystem::path> top_cell_file;
};
Outcome<LvsSettings> lvs_settings(LvsRequest request);

// A layer no GDS file can hold (layer or datatype outside 0..65535): why.
std::optional<std::string> layer_problem(const shorts::LayerSpec& layer);

// run_lvs with settings already resolved, its failure as the user reads it.
Outcome<lvs::LvsRun> check_layout(netlist::RecursiveNetlist schematics, const std::filesystem::path& layout,
                                  const config::LvsOptions& options);
// `top_cell_file`: the configuration file that named the top cell, which a
// top cell the schematics lack is then said to come from.
Outcome<lvs::LvsRun> check_layout_schematics(netlist::LvsSchematics schematics, const std::filesystem::path& layout,
                                             const config::LvsOptions& options, bool port_places = true,
                                             const std::optional<std::filesystem::path>& top_cell_file = {});

// The run's report in the chosen format (lvs_report_text).
Outcome<std::string> lvs_report(const lvs::LvsRun& run, const std::filesystem::path& layout, ReportFormat format);

}  // namespace zarvo::app
