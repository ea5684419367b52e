// The texts the use cases hand out: each record written in the chosen
// format. A writer failure is the writer's own message.
#pragma once

#include <string>

#include "app/app_error.hpp"
#include "app/formats.hpp"
#include "core/extract/port_table.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::app {

Outcome<std::string> netlist_text(const netlist::ExtractedNetlist& netlist, TextFormat format);
Outcome<std::string> netlist_text(const netlist::NumberedNetlist& netlist, TextFormat format);
Outcome<std::string> netlist_text(const netlist::GfNetlist& netlist, TextFormat format);
Outcome<std::string> netlist_text(const netlist::RecursiveNetlist& netlists, TextFormat format);
Outcome<std::string> port_table_text(const extract::ComponentPortTable& table, TextFormat format);

// A map of netlists as one line of JSON, the form Python hands on to json.loads.
Outcome<std::string> compact_json(const netlist::RecursiveNetlist& netlists);

}  // namespace zarvo::app
