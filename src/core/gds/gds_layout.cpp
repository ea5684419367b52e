#include "core/gds/gds_layout.hpp"

#include <unordered_set>

#include "core/gds/gds_reader.hpp"
#include "core/gds/metadata.hpp"

namespace zarvo::gds {

GdsLayout gds_layout_from_library(GdsLibrary library) {
    GdsLayout layout;
    layout.dbu = library.meters_per_db_unit * 1000000.0;
    for (const GdsStructure& s : library.structures)
        if (s.name == kContextInfoCell) read_context_info(s, layout.cell_ports, layout.cell_pins);
    layout.cells.reserve(library.structures.size());
    for (const GdsStructure& s : library.structures)
        if (s.name != kContextInfoCell) layout.cells.insert_or_assign(s.name, cell_from_gds_struct(s));
    layout.library = std::move(library);
    return layout;
}

netlist::Result<GdsLayout> load_gds_layout(const std::filesystem::path& path) {
    auto library = read_gds_file(path);
    if (!library) return std::unexpected(std::move(library.error()));
    return gds_layout_from_library(std::move(*library));
}

std::optional<std::string> find_top_cell(const GdsLayout& layout) {
    std::unordered_set<std::string_view> referenced;
    for (const auto& [name, cell] : layout.cells)
        for (const CellInstance& inst : cell.instances) referenced.insert(inst.cell);
    for (const auto& [name, cell] : layout.cells)
        if (name != kContextInfoCell && !referenced.contains(name)) return name;
    return std::nullopt;
}

}  // namespace zarvo::gds
