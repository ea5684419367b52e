// simplify: two-port routing instances taken out of a netlist, written in
// the flat form or GDSFactory's.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/app_error.hpp"
#include "app/formats.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/two_port_simplification.hpp"

namespace zarvo::app {

// Whether a filter word means every two-port instance: "all" in any ASCII
// letter case, with nothing around it.
bool means_all_two_ports(std::string_view word);

// The filter of a list of component names: a list of the one word "all"
// lets every two-port instance go; any other list names the components whose
// two-port instances go, each as given.
netlist::ComponentFilter two_port_filter(std::span<const std::string> names);

// The syntax of a netlist text.
enum class Syntax { Yaml, Json };

// The form Keep stands for: the flat one when the text reads as a flat
// netlist (any mapping whose known keys have the flat shapes does),
// GDSFactory's otherwise; the other forms stand for themselves.
NetlistSchema resolve_schema(NetlistSchema schema, std::string_view text, Syntax syntax);

// What simplify writes: the flat netlist, one GDSFactory netlist, or a map of them.
using SimplifiedNetlist = std::variant<netlist::ExtractedNetlist, netlist::GfNetlist, netlist::RecursiveNetlist>;

struct SimplifyOptions {
    NetlistSchema schema = NetlistSchema::Keep;
    netlist::ComponentFilter filter;
    bool flatten = false;  // a hierarchy in GDSFactory form is flattened first
};

// A schematic file (YAML) simplified. Reading it fails naming the file, with
// the system's text or "not UTF-8 text". In the flat form the file
// is read as a schematic (kind-prefixed failures) and its flat view
// simplified; in GDSFactory form a single netlist is simplified by itself
// and a map as a hierarchy, their reading failures in the reader's words.
Outcome<SimplifiedNetlist> simplify_file(const std::filesystem::path& input, const SimplifyOptions& options);

// Netlists already read (from JSON) simplified: in the flat form their flat
// view; in GDSFactory form two or more as a hierarchy, one (or none) by
// itself. `schema` is Zarvo or Gdsfactory, already resolved.
Outcome<SimplifiedNetlist> simplify_netlists(netlist::RecursiveNetlist netlists, NetlistSchema schema,
                                             const netlist::ComponentFilter& filter, bool flatten);

Outcome<std::string> simplified_text(const SimplifiedNetlist& netlist, TextFormat format);

}  // namespace zarvo::app
