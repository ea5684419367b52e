// The lvs arm of run_cli.
#pragma once

#include "cli/cli_definition.hpp"
#include "cli/cli_output.hpp"
#include "cli/console.hpp"

namespace zarvo::cli {

// Runs one LVS, writes the report and prints the verdict: true when the
// result is ok.
RunResult<bool> run_lvs_arm(const Lvs& command, const Console& console);

}  // namespace zarvo::cli
