/*
 * Passes each core extraction result through to the app layer, with a core error becoming the
 * Outcome's failure.
 */
#include "app/extract.hpp"

#include "core/extract/layout_extraction.hpp"
#include "core/gds/gds_layout.hpp"

namespace zarvo::app {

Outcome<netlist::NumberedNetlist> extract_netlist(const std::filesystem::path& gds, int64_t tolerance_nm) {
    auto netlist = extract::extract_numbered_netlist(gds, tolerance_nm);
    if (!netlist) return failure(netlist.error());
    return std::move(*netlist);
}

Outcome<extract::ComponentPortTable> extract_ports(const std::filesystem::path& gds) {
    // The shapes are dropped on load because the port table is built without them.
    auto layout = gds::load_gds_layout(gds, gds::Shapes::Dropped);
    if (!layout) return failure(layout.error());
    return extract::ports_by_base_name(*layout);
}

}  // namespace zarvo::app
