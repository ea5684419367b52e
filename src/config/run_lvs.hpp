// One whole LVS run: load and extract the layout, choose and flatten the
// schematic, align instance names, compare, and run the follow-up passes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "config/lvs_options.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/lvs_run.hpp"
#include "core/netlist/port_table.hpp"
#include "netlist/core_error.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::config {

// Takes the schematics over: they are let go once the compared view is
// chosen, before the layout is extracted.
netlist::Result<lvs::LvsRun> run_lvs(netlist::RecursiveNetlist schematics, const std::filesystem::path& layout_path,
                                     const LvsOptions& options);

enum class LvsReportFormat { Yaml, Json, Lyrdb };

// The report's cell name: the layout file's stem, or "top" when it has no
// stem that is valid UTF-8.
std::string report_name(const std::filesystem::path& layout_path);

// The run's report: YAML, pretty JSON, or lyrdb XML whose cell is named
// after the layout file. A writer failure is its SerializationError.
netlist::Result<std::string> lvs_report_text(const lvs::LvsRun& run, const std::filesystem::path& layout_path,
                                             LvsReportFormat format);

// Whether an instance error survives the shorts filter: a layout instance
// missing in the schematic is dropped when it named a short that the
// post-shorts pass removed (in `before`, not in `after`) and its component
// has no ports.
bool keep_instance_mismatch(const lvs::InstanceMismatch& mismatch,
                            const std::unordered_set<std::string>& before,
                            const std::unordered_set<std::string>& after,
                            const extract::ComponentPortTable& port_table);

}  // namespace zarvo::config
